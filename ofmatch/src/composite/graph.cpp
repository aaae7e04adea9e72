#include "graph.h"

#include "ofmatch/status.h"

namespace ofm {

int32_t AddVertex(CompositeTemplate* t, int16_t v) {
    if (v < 0 || v >= t->vertices.count || t->vertices.slots[v] != nullptr) return kOfmFailed;
    GraphVertex* vertex = SlotArrayNew(&t->vertices, v);
    if (vertex == nullptr) return kOfmOutOfMemory;
    *vertex = GraphVertex{-1, -1};
    return kOfmOk;
}

int16_t NextEdge(const GraphEdge& e, int16_t v) { return e.viewA == v ? e.nextA : e.nextB; }
int16_t OtherView(const GraphEdge& e, int16_t v) { return e.viewA == v ? e.viewB : e.viewA; }

namespace {

void SetNextEdge(GraphEdge* e, int16_t v, int16_t next) {
    if (e->viewA == v)
        e->nextA = next;
    else
        e->nextB = next;
}

void Append(CompositeTemplate* t, int16_t v, int16_t e) {
    GraphVertex* vertex = t->vertices.slots[v];
    if (vertex->lastEdge < 0)
        vertex->firstEdge = e;
    else
        SetNextEdge(t->edges.slots[vertex->lastEdge], v, e);
    vertex->lastEdge = e;
}

void Unlink(CompositeTemplate* t, int16_t v, int16_t e) {
    GraphVertex* vertex = t->vertices.slots[v];
    const int16_t next = NextEdge(*t->edges.slots[e], v);
    int16_t previous = -1;
    for (int16_t i = vertex->firstEdge; i >= 0 && i != e; i = NextEdge(*t->edges.slots[i], v)) previous = i;
    if (previous < 0)
        vertex->firstEdge = next;
    else
        SetNextEdge(t->edges.slots[previous], v, next);
    if (vertex->lastEdge == e) vertex->lastEdge = previous;
}

}  // namespace

int32_t AddEdge(CompositeTemplate* t, int16_t e, int16_t a, int16_t b) {
    if (a == b || SlotArrayAt(t->vertices, a) == nullptr || SlotArrayAt(t->vertices, b) == nullptr ||
        e < 0 || e >= t->edges.count || t->edges.slots[e] != nullptr)
        return kOfmFailed;
    GraphEdge* edge = SlotArrayNew(&t->edges, e);
    if (edge == nullptr) return kOfmOutOfMemory;
    *edge = GraphEdge{a, b, -1, -1};
    Append(t, a, e);
    Append(t, b, e);
    return kOfmOk;
}

void RemoveEdge(CompositeTemplate* t, int16_t e) {
    const GraphEdge* edge = SlotArrayAt(t->edges, e);
    if (edge == nullptr) return;
    Unlink(t, edge->viewA, e);
    Unlink(t, edge->viewB, e);
    SlotArrayFreeSlot(&t->edges, e);
}

void RemoveVertex(CompositeTemplate* t, int16_t v) {
    const GraphVertex* vertex = SlotArrayAt(t->vertices, v);
    if (vertex == nullptr) return;
    while (vertex->firstEdge >= 0) RemoveEdge(t, vertex->firstEdge);
    SlotArrayFreeSlot(&t->vertices, v);
}

int16_t Neighbours(const CompositeTemplate* t, int16_t v, Neighbour out[kCompositeMaxPairs]) {
    const GraphVertex* vertex = SlotArrayAt(t->vertices, v);
    int16_t n = 0;
    if (vertex == nullptr) return 0;
    for (int16_t e = vertex->firstEdge; e >= 0 && n < kCompositeMaxPairs; e = NextEdge(*t->edges.slots[e], v))
        out[n++] = Neighbour{OtherView(*t->edges.slots[e], v), e};
    return n;
}

void MarkComponent(const CompositeTemplate* t, int16_t v, uint8_t marks[kCompositeMaxViews]) {
    if (v < 0 || v >= kCompositeMaxViews || marks[v] || SlotArrayAt(t->vertices, v) == nullptr) return;
    marks[v] = 1;
    Neighbour neighbours[kCompositeMaxPairs];
    const int16_t n = Neighbours(t, v, neighbours);
    for (int16_t i = 0; i < n; ++i) MarkComponent(t, neighbours[i].view, marks);
}

bool ViewHasNoEdges(const CompositeTemplate* t, int16_t v) {
    const GraphVertex* vertex = SlotArrayAt(t->vertices, v);
    return vertex == nullptr || vertex->firstEdge < 0;
}

}  // namespace ofm
