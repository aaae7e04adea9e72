#pragma once
// The Vask matcher adapter: CQVBaseMatcher over the Vask library for 96 x 96
// images and 128 x 128 images of 250 dpi.
//
// The library keeps all its state in process-wide tables and is not
// reentrant, so every sequence of calls into it runs inside one session
// (CQVVaskSession): the process's lock, then the machine-wide named mutex
// "QV_VASK_MUTEX", vask_init, the maximum rotation 30, the operation's own
// settings and calls, and vask_cleanup, which runs whatever the calls
// returned. The library is reached through IQVVaskLibrary, so that tests can
// put a recording fake in its place.
//
// Images of any other size are refused with QV_FUNCTION_FAILED before the
// library is called. Extraction, enrolment and search hand the library the
// image turned upside down (row i swapped with row height - 1 - i); the
// quality rating hands it the rows as they are.
#include <cstddef>
#include <cstdint>

#include "core/matcher/matcher.h"
#include "core/ops/ops_parts.h"
#include "core/thread/qvthread.h"
#include "core/template/template_data.h"

// The library's entry points that the adapter uses, as the library's header
// names them (vask_verify_sized, vask_search_sized and
// vask_create_template_sized carry the lengths the adapter knows).
class IQVVaskLibrary {
public:
    virtual ~IQVVaskLibrary() = default;
    virtual int32_t Init() = 0;
    virtual int32_t Cleanup() = 0;
    virtual int32_t SetTemplateKind(int32_t kind) = 0;
    virtual int32_t SetMaxRotation(int32_t degrees) = 0;
    virtual int32_t SetDebug(int32_t dump, int32_t regression) = 0;
    virtual int32_t SetEarlyAccept(int32_t flag) = 0;
    virtual int32_t SetSearchLimits(int32_t n1, int32_t n2, int32_t gated) = 0;
    virtual int32_t CreateTemplate(const uint8_t* raw, uint8_t* tpl, std::size_t capacity, float* quality,
                                   float* strength, int32_t sensorType) = 0;
    virtual int32_t ImageQuality(const uint8_t* raw, float* quality, float* strength, int32_t sensorType) = 0;
    virtual int32_t Verify(const uint8_t* raw, const uint8_t* tpl, std::size_t length, float* quality,
                           float* strength, float* score, int32_t sensorType) = 0;
    virtual int32_t Search(const uint8_t* raw, const uint8_t* const* tpls, const std::size_t* lengths,
                           int32_t count, float* quality, float* strength, float* scores, int32_t sensorType) = 0;
};

// The library itself; one object for the process.
IQVVaskLibrary& QVVaskLibrary();

inline constexpr char kQVVaskMutexName[] = "QV_VASK_MUTEX";

// The library's sensor type for an image size: 24 for 96 x 96, 101 for
// 128 x 128, 0 for any other.
int32_t QVVaskSensorType(uint16_t columns, uint16_t rows);

// Content and quality from the library's quality figure q and strength
// figure s: quality q below 80, above it 80 + (q - 80) / 3; content s * 100;
// both truncated and held to 0 to 100.
QVImageQuality QVVaskImageQuality(float quality, float strength);

// The class tag of an enrolment view: "NO_CORE_IMAGE" without a core,
// "GD_ENRL_IMAGE" when its quality is above `enrollQualityLo` and its
// content above 30, else "PR_ENRL_IMAGE".
const char16_t* QVVaskEnrollTag(int32_t coreClass, QVImageQuality quality, uint32_t enrollQualityLo);

// Whether the current enrolment view replaces the final template: always
// for view 0; otherwise only with content above 30 and, with d the final
// quality and e the current one, either d + 20 < e, or d - 20 < e together
// with one of: the same core class and d < e; a current core that is fine
// (0) where the final one was not; a current core too low (1) where the
// final view had none (-1).
bool QVVaskReplacesFinal(uint32_t currentView, QVImageQuality current, int32_t currentClass, uint16_t finalQuality,
                         int32_t finalClass);

// One bracket around the library. Construction takes the locks (waiting
// without limit), calls vask_init and sets the maximum rotation 30; when
// vask_init fails it calls nothing more and Open() is false. Destruction
// calls vask_cleanup (when open) and releases the locks. One thread uses a
// session; sessions never nest.
class CQVVaskSession {
public:
    // `mutex` may be null (the named mutex could not be made): the session
    // then has the process's lock only, which keeps the library's state
    // whole, since that state is the process's own.
    CQVVaskSession(IQVVaskLibrary& library, QVHANDLE mutex);
    ~CQVVaskSession();
    CQVVaskSession(const CQVVaskSession&) = delete;
    CQVVaskSession& operator=(const CQVVaskSession&) = delete;

    bool Open() const { return m_open; }

private:
    IQVVaskLibrary& m_library;
    QVHANDLE m_mutex;
    bool m_mutexHeld = false;
    bool m_open = false;
};

// The adapter. It starts from what every adapter of a kind does alike
// (CQVKindMatcher): the Vask constants, the match templates (type 0) and the search
// from one (no segmenter), and the conversions of the Vask score table.
class CQVVaskMatcher final : public CQVKindMatcher {
public:
    // Opens or makes the named mutex (open to every process of the stack)
    // and reads OpsVaskEnrollQualityLo. The library outlives the adapter.
    explicit CQVVaskMatcher(IQVVaskLibrary& library = QVVaskLibrary());
    ~CQVVaskMatcher() override;
    CQVVaskMatcher(const CQVVaskMatcher&) = delete;
    CQVVaskMatcher& operator=(const CQVVaskMatcher&) = delete;

    // Extracts a template into the current record and makes it the final
    // one when the replacement rule says so (QVVaskReplacesFinal); the
    // final good flag is set once the final quality is above
    // OpsVaskEnrollQualityLo and never cleared here. `pdc` is not used.
    QVStatus UpdateEnrollTemplate(const QVImageItem* item, QVImageItem* enrollImage, QVEnrollViewRecord* current,
                                  QVEnrollViewRecord* final, QVMatcherPDCRecord* pdc) override;
    // The first 348 bytes of a full template with the kind byte (13) set to
    // 2; a source shorter than that is refused (QV_FUNCTION_FAILED).
    QVStatus GetSmallReferenceTemplate(const QVTemplateData* source, QVTemplateTarget* destination) override;
    // A full template (type 257, 2352 bytes) with the image's content and
    // quality. Without a buffer the template is made and dropped (the
    // quality stays). The segmenter is not used.
    QVStatus CreateReferenceTemplate(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* quality,
                                     QVTemplateTarget* out) override;
    // Matches the image against the database's Vask templates (small and
    // full) in the common search frame: one-to-many over more than three
    // full ones, else one by one up to the first that reaches the threshold.
    // The segmenter, `update` and `pdc` are not used.
    QVStatus FindUserFromImage(const QVImageItem* item, IQVImageSegmenter* segmenter, CQVDatabase* database,
                               QVSearchMode mode, const QVMatchParams& params, QVFindUserResult* result,
                               QVImageQuality* quality, QVTemplateTarget* update, QVMatcherPDCRecord* pdc) override;
    // The segmenter is not used; the rows go to the library as they are.
    QVStatus GetImageQuality(const QVImageItem* item, IQVImageSegmenter* segmenter, QVImageQuality* quality) override;

    // The enrolment quality above which a view is a good one.
    uint32_t EnrollQualityLo() const { return m_enrollQualityLo; }
    // The threshold of the last search.
    uint16_t Threshold() const { return m_threshold; }

private:
    // A template of the image turned upside down, into `buffer` (2352
    // bytes) or, without one, into a buffer of its own that is then freed.
    QVStatus Extract(const QVImageItem& item, uint8_t* buffer, float& quality, float& strength);

    IQVVaskLibrary& m_library;
    QVHANDLE m_mutex = nullptr;
    uint32_t m_enrollQualityLo;
    uint16_t m_threshold = 0;
};
