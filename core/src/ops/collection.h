#pragma once
// What the transactions hand to data collection beyond each frame's log: a
// grown or enrolled template's composite line and blob item, and the names
// and 8-bit ids those lines carry.
#include <cstdint>
#include <string>

#include "core/matcher/matcher.h"
#include "core/ops/ops_parts.h"
#include "core/pdc/pdc.h"

namespace opspdc {

// The collector that keeps text logs and blob files; null for another one.
CQVOSPDC* Collector(CQVBasePDC* pdc);

// The 8-bit form of a user id of at most kQVUserIdChars wide characters.
std::string Narrow(const char16_t* userId);

// Names the image of `view` and `frame` of the last transaction in the
// record, as the frame logs name it.
void MakeImageName(CQVBasePDC* pdc, QVMatcherPDCRecord& record, uint16_t view, uint16_t frame);

// A template a matcher grew or updated: its composite line under `tid`, then
// the template (its stored descriptor, then its bytes) in the template blob
// file as TID + ".tmp". Nothing below level 1.
void SaveGrownTemplate(CQVOSPDC& collector, const char* tid, uint16_t view, uint16_t frame, const char* operation,
                       const char* userId, uint16_t finger, const QVMatcherPDCRecord& pdc,
                       const QVTemplateData& grown);

}  // namespace opspdc
