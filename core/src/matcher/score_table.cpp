// Built with -ffp-contract=off (core/CMakeLists.txt): see core/score_table.h.
#include "matcher/score_table.h"

#include <iterator>

namespace {

constexpr QVScoreRow kComboRows[] = {
    {10, 39119, 1787}, {20, 27360, 2384}, {30, 16670, 2384}, {40, 11535, 2861}, {50, 7963, 3933},
    {60, 5542, 4410},  {70, 3779, 4887},  {80, 2372, 5483},  {90, 1508, 5840},  {100, 923, 6198},
    {110, 541, 6675},  {120, 312, 7986},  {130, 192, 8939},  {140, 107, 9773},  {150, 75, 10846},
    {160, 34, 12872},  {170, 19, 13945},  {180, 5, 15494},   {190, 2, 16806},   {200, 0, 17521},
    {210, 0, 19547},   {220, 0, 21335},   {230, 0, 23003},   {240, 0, 25387},   {250, 0, 27771},
};

constexpr QVScoreRow kVaskRows[] = {
    {0.0f, 10000, 0},  {0.1f, 8306, 10},  {0.2f, 7974, 50}, {0.3f, 7617, 150}, {0.35f, 1000, 185}, {0.4f, 450, 210},
    {0.5f, 300, 300},  {0.55f, 200, 330}, {0.6f, 100, 390}, {0.7f, 10, 491},   {0.75f, 5, 833},    {0.8f, 4, 1068},
    {0.9f, 3, 2274},   {0.98f, 2, 4124},  {1.1f, 1, 7500},  {1.4f, 0, 10000},
};

constexpr QVScoreRow kM2Rows[] = {
    {10, 4540, 694},  {20, 4519, 694},  {30, 4450, 694},  {40, 4241, 694},  {50, 3893, 694},  {60, 3509, 694},
    {70, 3076, 694},  {80, 2604, 694},  {90, 1861, 926},  {100, 1298, 926}, {110, 900, 926},  {120, 570, 1157},
    {130, 353, 1157}, {140, 220, 1389}, {150, 134, 1852}, {160, 79, 1852},  {170, 47, 2083},  {180, 24, 2083},
    {190, 16, 2546},  {200, 6, 3009},   {210, 5, 3472},   {220, 2, 3472},   {230, 0, 3472},   {240, 0, 4167},
    {250, 0, 4630},   {260, 0, 4861},   {270, 0, 4861},   {280, 0, 5556},   {290, 0, 6481},   {300, 0, 7407},
};

constexpr QVScoreTable kComboTable{kComboRows, std::size(kComboRows), 1};
constexpr QVScoreTable kVaskTable{kVaskRows, std::size(kVaskRows), 100};
constexpr QVScoreTable kM2Table{kM2Rows, std::size(kM2Rows), 1};

// The table score between rows i - 1 and i where `value` of `rate` lies.
float interpolate(const QVScoreRow& before, const QVScoreRow& after, float QVScoreRow::*rate, float value) {
    return before.score + (value - before.*rate) / (after.*rate - before.*rate) * (after.score - before.score);
}

}  // namespace

const QVScoreTable& QVGetScoreTable(QVMatcherKind kind) {
    switch (kind) {
        case QVMatcherKind::M2: return kM2Table;
        case QVMatcherKind::Vask: return kVaskTable;
        case QVMatcherKind::Combo: break;
    }
    return kComboTable;
}

float QVFRRToScore(const QVScoreTable& table, float frrLimit) {
    const QVScoreRow* rows = table.rows;
    const uint32_t last = table.count - 1;
    if (frrLimit <= rows[0].frr) return rows[0].score * table.scale;
    if (frrLimit >= rows[last].frr) return rows[last].score * table.scale;
    uint32_t i = 1;
    while (rows[i].frr < frrLimit) ++i;
    return interpolate(rows[i - 1], rows[i], &QVScoreRow::frr, frrLimit) * table.scale;
}

float QVFARToScore(const QVScoreTable& table, float farLimit) {
    const QVScoreRow* rows = table.rows;
    const uint32_t last = table.count - 1;
    if (farLimit >= rows[0].far) return rows[0].score * table.scale;
    if (farLimit <= rows[last].far) return rows[last].score * table.scale;
    uint32_t i = 1;
    while (rows[i].far > farLimit) ++i;
    return interpolate(rows[i - 1], rows[i], &QVScoreRow::far, farLimit) * table.scale;
}

void QVScoreToFARFRR(const QVScoreTable& table, float score, uint16_t* far, uint16_t* frr) {
    const QVScoreRow* rows = table.rows;
    const uint32_t last = table.count - 1;
    const float s = score / table.scale;
    float farValue = rows[0].far;
    float frrValue = rows[0].frr;
    if (s >= rows[last].score) {
        farValue = rows[last].far;
        frrValue = rows[last].frr;
    } else if (s > rows[0].score) {
        uint32_t i = 1;
        while (!(s < rows[i].score)) ++i;
        const float t = (s - rows[i - 1].score) / (rows[i].score - rows[i - 1].score);
        farValue = t * (rows[i].far - rows[i - 1].far) + rows[i - 1].far;
        frrValue = t * (rows[i].frr - rows[i - 1].frr) + rows[i - 1].frr + 0.5f;
    }
    if (far) *far = static_cast<uint16_t>(farValue);
    if (frr) *frr = static_cast<uint16_t>(frrValue);
}

uint16_t QVScoreThreshold(float score) {
    if (!(score > 0)) return 0;
    if (score >= 65535) return 65535;
    return static_cast<uint16_t>(score);
}
