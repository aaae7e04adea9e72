#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/heap/ptrlist.h"

namespace {

int a = 1, b = 2, c = 3;

std::vector<int> contents(const CQVPtrList& list) {
    std::vector<int> out;
    for (QVPtrNode* pos = list.GetHeadPosition(); pos;) out.push_back(*static_cast<int*>(list.GetNext(pos)));
    return out;
}

// Each case builds a list with a script and checks what is left.
struct Case {
    const char* name;
    void (*script)(CQVPtrList&, std::vector<void*>& removed);
    std::vector<int> left;
    std::vector<void*> removed;
};

const Case kCases[] = {
    {"tail adds keep order", [](CQVPtrList& l, auto&) { l.AddTail(&a); l.AddTail(&b); l.AddTail(&c); }, {1, 2, 3}, {}},
    {"head adds reverse", [](CQVPtrList& l, auto&) { l.AddHead(&a); l.AddHead(&b); l.AddHead(&c); }, {3, 2, 1}, {}},
    {"remove head and tail", [](CQVPtrList& l, auto& r) {
         l.AddTail(&a); l.AddTail(&b); l.AddTail(&c);
         r.push_back(l.RemoveHead()); r.push_back(l.RemoveTail()); }, {2}, {&a, &c}},
    {"remove on empty", [](CQVPtrList& l, auto& r) { r.push_back(l.RemoveHead()); r.push_back(l.RemoveTail()); },
     {}, {nullptr, nullptr}},
    {"remove middle node", [](CQVPtrList& l, auto&) {
         l.AddTail(&a); QVPtrNode* n = l.AddTail(&b); l.AddTail(&c); l.RemoveAt(n); }, {1, 3}, {}},
    {"remove only node", [](CQVPtrList& l, auto&) { l.RemoveAt(l.AddTail(&a)); }, {}, {}},
    {"remove null node", [](CQVPtrList& l, auto&) { l.AddTail(&a); l.RemoveAt(nullptr); }, {1}, {}},
    {"remove all then add", [](CQVPtrList& l, auto&) { l.AddTail(&a); l.AddTail(&b); l.RemoveAll(); l.AddHead(&c); },
     {3}, {}},
};

TEST(CQVPtrList, Operations) {
    for (const Case& t : kCases) {
        CQVPtrList list;
        std::vector<void*> removed;
        t.script(list, removed);
        EXPECT_EQ(contents(list), t.left) << t.name;
        EXPECT_EQ(removed, t.removed) << t.name;
        EXPECT_EQ(list.GetCount(), int32_t(t.left.size())) << t.name;
        EXPECT_EQ(list.IsEmpty(), t.left.empty()) << t.name;
        // Walking backwards from the tail must meet the same nodes.
        std::vector<int> back;
        while (!list.IsEmpty()) back.insert(back.begin(), *static_cast<int*>(list.RemoveTail()));
        EXPECT_EQ(back, t.left) << t.name;
        EXPECT_EQ(list.GetHeadPosition(), nullptr) << t.name;
    }
}

TEST(CQVPtrList, GetAtAndGetNextOnNodes) {
    CQVPtrList list;
    QVPtrNode* first = list.AddTail(&a);
    list.AddTail(&b);
    EXPECT_EQ(list.GetAt(first), &a);
    EXPECT_EQ(list.GetAt(nullptr), nullptr);
    QVPtrNode* pos = first;
    EXPECT_EQ(list.GetNext(pos), &a);
    EXPECT_EQ(list.GetNext(pos), &b);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(list.GetNext(pos), nullptr);
}

}  // namespace
