#include "manifest.h"

#include <cstdio>

namespace fingergen_tool {

namespace {

std::string fixed(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

std::string point(const emu::Point2& p) { return fixed(p.x) + " " + fixed(p.y); }

}  // namespace

std::string manifestHeader() {
    return "file,finger,impression,class,width,height,dpi,rotation_deg,master_x,master_y,"
           "core_x,core_y,deltas,contact_fraction,pressure,moisture\n";
}

// Positions are image pixels (x right, y down); master_x/master_y is the
// master point (500 dpi) under the window centre; deltas are "x y" pairs
// separated by ';'; an absent core leaves its two fields empty.
std::string manifestLine(const std::string& file, const emu::ImpressionTruth& t) {
    std::string line = file + "," + std::to_string(t.fingerId) + "," + std::to_string(t.impressionIndex) + "," +
                       emu::fingerClassName(t.fingerClass) + "," + std::to_string(t.geometry.width) + "," +
                       std::to_string(t.geometry.height) + "," + std::to_string(t.geometry.dpi) + "," +
                       fixed(t.pose.rotationDeg) + "," + fixed(t.pose.masterCentre.x) + "," +
                       fixed(t.pose.masterCentre.y) + ",";
    line += t.core ? fixed(t.core->x) + "," + fixed(t.core->y) + "," : std::string(",,");
    for (std::size_t i = 0; i < t.deltas.size(); ++i) line += (i ? ";" : "") + point(t.deltas[i]);
    line += "," + fixed(t.contactFraction()) + "," + fixed(t.pressure) + "," + fixed(t.moisture) + "\n";
    return line;
}

}  // namespace fingergen_tool
