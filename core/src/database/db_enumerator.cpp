#include "core/database/db_enumerator.h"

#include <algorithm>
#include <new>

#include "core/database/database.h"
#include "database/record_lists.h"

namespace {

struct Kind {
    uint32_t bit;
    uint16_t type;
};
constexpr Kind kKinds[] = {
    {QV_DB_KIND_VASK_SMALL, 256},
    {QV_DB_KIND_VASK_FULL, 257},
    {QV_DB_KIND_M2, 267},
    {QV_DB_KIND_COMBO, 300},
};

// Whether a template of `type` is of a kind in `mask`; a type of no kind never is.
bool Wanted(uint16_t type, uint32_t mask) {
    return std::any_of(std::begin(kKinds), std::end(kKinds),
                       [&](const Kind& kind) { return kind.type == type && (kind.bit & mask) != 0; });
}

}  // namespace

CQVDBEnumerator::CQVDBEnumerator(CQVDatabase* database)
    : m_pDatabase(database), m_usable(database != nullptr && database->QVIsOpen()) {}

CQVDBEnumerator::~CQVDBEnumerator() { Unlock(); }

void CQVDBEnumerator::Unlock() {
    if (m_locked) m_pDatabase->QVUnlock();
    m_locked = false;
}

uint32_t CQVDBEnumerator::QVEnumerateAll(uint32_t kindMask) { return Enumerate(nullptr, kindMask); }

uint32_t CQVDBEnumerator::QVEnumerateUser(const char16_t* userId, uint32_t kindMask) {
    if (!CQVDatabase::QVIsValidUserId(userId)) return 0;
    return Enumerate(userId, kindMask);
}

uint32_t CQVDBEnumerator::Enumerate(const char16_t* userId, uint32_t kindMask) {
    m_entries.clear();
    if (!m_usable) return 0;
    if (!m_locked) m_locked = m_pDatabase->QVLock();
    // The walk is of the heap generation that is current now, not of the one
    // this process last saw.
    if (m_locked && m_pDatabase->QVRefresh() == QV_OK) {
        CQVDBRecords records(*m_pDatabase->QVHeap(), *m_pDatabase->QVHeader());
        const auto walk = [&](auto&& take) {
            const auto user = [&](QVDBUserRecord& u) {
                records.ForEachFinger(u, [&](QVDBFingerRecord& f) {
                    records.ForEachTemplate(f, [&](QVDBTemplateRecord& t, const uint8_t*, uint32_t) {
                        if (Wanted(t.type, kindMask)) take(Entry{&u, &f, &t, t.type});
                    });
                });
            };
            if (userId == nullptr) {
                records.ForEachUser(user);
            } else if (auto found = records.FindUser(userId)) {
                user(*found.record);
            }
        };
        std::size_t count = 0;
        walk([&](const Entry&) { ++count; });
        try {
            m_entries.reserve(count);
            walk([&](const Entry& entry) { m_entries.push_back(entry); });
        } catch (const std::bad_alloc&) {
            m_entries.clear();
        }
    }
    if (m_entries.empty()) Unlock();
    return uint32_t(m_entries.size());
}

uint16_t CQVDBEnumerator::QVGetTemplateType(uint32_t i) const { return i < m_entries.size() ? m_entries[i].type : 0; }

const uint8_t* CQVDBEnumerator::QVGetTemplateData(uint32_t i, uint16_t* type, uint32_t* length) const {
    if (i >= m_entries.size()) return nullptr;
    const Entry& entry = m_entries[i];
    if (type) *type = entry.type;
    if (length) *length = entry.record->totalLength - uint32_t(sizeof(QVDBTemplateRecord));
    return reinterpret_cast<const uint8_t*>(entry.record + 1);
}

int32_t CQVDBEnumerator::QVGetUserAndFinger(uint32_t i, char16_t userId[kQVUserIdChars], uint16_t* finger) const {
    if (i >= m_entries.size() || userId == nullptr || finger == nullptr) return 0;
    std::copy_n(m_entries[i].user->userId, kQVUserIdChars, userId);
    *finger = m_entries[i].finger->finger;
    return 1;
}

int32_t CQVDBEnumerator::QVGetVerifyIndex(uint32_t i, uint32_t* index, uint16_t* finger) const {
    if (!m_usable || !m_pDatabase->QVIsMemoryOnly() || i >= m_entries.size() || index == nullptr ||
        finger == nullptr)
        return 0;
    *index = QVDecodeVerifyUserId(m_entries[i].user->userId);
    *finger = m_entries[i].finger->finger;
    return 1;
}
