#pragma once
// The view graph of a composite template, on slot indices.
#include <cstdint>

#include "ofmatch/composite.h"

namespace ofm {

// A vertex with no edges in slot v; -1 when the slot is taken, -127.
int32_t AddVertex(CompositeTemplate* t, int16_t v);
// Edge e between a and b, appended to both views' lists; -1 when the slot
// is taken or a view has no vertex, -127.
int32_t AddEdge(CompositeTemplate* t, int16_t e, int16_t a, int16_t b);
void RemoveEdge(CompositeTemplate* t, int16_t e);
// Removes the vertex with every edge on its list.
void RemoveVertex(CompositeTemplate* t, int16_t v);

// The edge after e on v's list.
int16_t NextEdge(const GraphEdge& e, int16_t v);
int16_t OtherView(const GraphEdge& e, int16_t v);

struct Neighbour {
    int16_t view;
    int16_t edge;
};
// The neighbours of v in list order; returns their number.
int16_t Neighbours(const CompositeTemplate* t, int16_t v, Neighbour out[kCompositeMaxPairs]);
// Marks (1) every view connected to v, v included.
void MarkComponent(const CompositeTemplate* t, int16_t v, uint8_t marks[kCompositeMaxViews]);
bool ViewHasNoEdges(const CompositeTemplate* t, int16_t v);

}  // namespace ofm
