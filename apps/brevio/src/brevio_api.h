#pragma once
// The Brevio API: one modal call each to identify a user, validate a user
// id, verify a template the caller holds and enrol a finger. Each call opens
// its own window, guides the person with a balloon, lamps, a live preview
// and sounds, polls the sensor library's events and returns when the
// transaction ends or the person closes the window.
//
// The caller has started the library, opened a sensor (and, to identify or
// validate, a database) and called QVBrevioAPIInit once. One call at a time,
// on the GUI thread: a call made while another runs returns
// QV_LIB_FUNCTION_FAILED. Results are the library's statuses: 1 match, 3 no
// match, 5 cancelled or timed out, -114 a NULL argument.
#include <cstdint>
#include <functional>

#include <QString>

class QWidget;

// A NULL instance shows an error box and stores nothing.
void QVBrevioAPIInit(void* instance, QWidget* parent);
// userId: at least 24 bytes; receives the identified user's id.
int16_t QVIdentify(char* userId);
int16_t QVValidateId(const char* userId);
int16_t QVValidateFingers(const uint8_t* templateData);
// 0 once enrolled. With userId and templateBuffer both NULL only the size
// a template buffer needs is answered in *templateSize. A bufferSize
// smaller than the template gets nothing and QV_LIB_BUFFER_TOO_SMALL, with
// the size it needs in *templateSize.
int16_t QVEnrollFinger(const char* userId, uint16_t finger, uint8_t* templateBuffer, uint32_t bufferSize,
                       uint16_t* templateSize);

namespace brevio {

// The open window's preview shows an image item: its pixels in place, or
// copied out of an enciphered one (an image the library exported under a
// template key).
void BrevioPreviewItem(void* item);

// How a call waits after showing its result (3.5 s on a match): by default
// the window keeps painting while it waits; tests record the waits instead.
using Pause = std::function<void(uint32_t ms)>;
void setPause(Pause pause);  // empty: the default wait again

// The balloon's pointer angle of the last prompt shown (35 or 0), and its text.
int PromptAngle();
bool PromptShown();
QString PromptText();

}  // namespace brevio
