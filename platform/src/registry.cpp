#include "plat/registry.h"

#include "plat/text.h"
#include "registry_fold.h"
#include "registry_store.h"

namespace plat {
namespace {

using registry::foldName;
using registry::Session;
using registry::Sql;
using registry::Stmt;

// Splits a key path at "\" into its non-empty components; false for a
// component too long or holding "/".
bool splitKeyPath(std::u16string_view path, std::vector<std::u16string_view>& out) {
    out.clear();
    if (path.find(u'/') != std::u16string_view::npos) return false;
    while (!path.empty()) {
        auto cut = path.find(u'\\');
        auto part = path.substr(0, cut);
        if (part.size() > kMaxRegNameChars) return false;
        if (!part.empty()) out.push_back(part);
        if (cut == std::u16string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return true;
}

// Looks up `parts` below `id`. Ok with the key's id, NotFound, or Failed.
RegResult walk(Session& s, int64_t id, const std::vector<std::u16string_view>& parts, int64_t& found) {
    for (auto part : parts) {
        Stmt st = s.stmt(Sql::FindChild);
        if (!st) return RegResult::NotFound;
        st.bind(1, id);
        st.bind(2, foldName(part));
        int rc = st.step();
        if (rc == SQLITE_DONE) return RegResult::NotFound;
        if (rc != SQLITE_ROW) return RegResult::Failed;
        id = st.columnInt(0);
    }
    found = id;
    return RegResult::Ok;
}

RegResult keyExists(Session& s, int64_t id) {
    Stmt st = s.stmt(Sql::KeyExists);
    if (!st) return RegResult::NotFound;
    st.bind(1, id);
    int rc = st.step();
    return rc == SQLITE_ROW ? RegResult::Ok : rc == SQLITE_DONE ? RegResult::NotFound : RegResult::Failed;
}

// Runs a statement that changes rows; Ok when it changed at least one.
RegResult change(Session& s, Stmt& st) {
    if (!st) return RegResult::Failed;
    if (st.step() != SQLITE_DONE) return RegResult::Failed;
    return s.changes() > 0 ? RegResult::Ok : RegResult::NotFound;
}

bool knownType(RegType t) { return t == RegType::Sz || t == RegType::Binary || t == RegType::Dword; }

}  // namespace

RegResult RegKey::open(Hive hive, std::u16string_view path, RegAccess access, RegKey& out) {
    std::vector<std::u16string_view> parts;
    if (!splitKeyPath(path, parts)) return RegResult::InvalidArgument;
    Session s(hive);
    if (s.damaged()) return RegResult::Damaged;
    if (!s.available()) return RegResult::NotFound;
    int64_t id = 0;
    RegResult r = walk(s, registry::kRootKeyId, parts, id);
    if (r != RegResult::Ok) return r;
    if (access == RegAccess::ReadWrite && !s.writable()) return RegResult::AccessDenied;
    out = RegKey(hive, id, access);
    return RegResult::Ok;
}

RegResult RegKey::create(Hive hive, std::u16string_view path, RegKey& out) {
    std::vector<std::u16string_view> parts;
    if (!splitKeyPath(path, parts)) return RegResult::InvalidArgument;
    Session s(hive);
    if (RegResult r = s.begin(); r != RegResult::Ok) return r;
    int64_t id = registry::kRootKeyId;
    for (auto part : parts) {
        std::string fold = foldName(part);
        Stmt find = s.stmt(Sql::FindChild);
        if (!find) return RegResult::Failed;
        find.bind(1, id);
        find.bind(2, fold);
        int rc = find.step();
        if (rc == SQLITE_ROW) {
            id = find.columnInt(0);
            continue;
        }
        if (rc != SQLITE_DONE) return RegResult::Failed;
        Stmt insert = s.stmt(Sql::InsertKey);
        if (!insert) return RegResult::Failed;
        insert.bind(1, id);
        insert.bind(2, toNarrow(part));
        insert.bind(3, fold);
        if (insert.step() != SQLITE_DONE) return RegResult::Failed;
        id = s.lastInsertId();
    }
    if (RegResult r = s.commit(); r != RegResult::Ok) return r;
    out = RegKey(hive, id, RegAccess::ReadWrite);
    return RegResult::Ok;
}

RegResult RegKey::queryValue(std::u16string_view name, RegValue& out) const {
    if (name.size() > kMaxRegValueNameChars) return RegResult::InvalidArgument;
    Session s(hive_);
    if (s.damaged()) return RegResult::Damaged;
    Stmt st = s.stmt(Sql::GetValue);
    if (!st) return RegResult::NotFound;
    st.bind(1, id_);
    st.bind(2, foldName(name));
    int rc = st.step();
    if (rc == SQLITE_DONE) return RegResult::NotFound;
    if (rc != SQLITE_ROW) return RegResult::Failed;
    out.type = static_cast<RegType>(st.columnInt(0));
    auto blob = st.columnBlob(1);
    out.data.assign(blob.begin(), blob.end());
    return RegResult::Ok;
}

RegResult RegKey::setValue(std::u16string_view name, RegType type, const void* data, std::size_t size) const {
    if (name.size() > kMaxRegValueNameChars || !knownType(type) || (size && !data) || size > kMaxRegValueBytes) {
        return RegResult::InvalidArgument;
    }
    if (!writable()) return RegResult::AccessDenied;
    Session s(hive_);
    if (RegResult r = s.begin(); r != RegResult::Ok) return r;
    if (RegResult r = keyExists(s, id_); r != RegResult::Ok) return r;
    Stmt st = s.stmt(Sql::SetValue);
    if (!st) return RegResult::Failed;
    st.bind(1, id_);
    st.bind(2, toNarrow(name));
    st.bind(3, foldName(name));
    st.bind(4, static_cast<int64_t>(type));
    if (!st.bindBlob(5, data, size)) return RegResult::InvalidArgument;
    if (st.step() != SQLITE_DONE) return RegResult::Failed;
    return s.commit();
}

RegResult RegKey::deleteValue(std::u16string_view name) const {
    if (name.size() > kMaxRegValueNameChars) return RegResult::InvalidArgument;
    if (!writable()) return RegResult::AccessDenied;
    Session s(hive_);
    if (RegResult r = s.begin(); r != RegResult::Ok) return r;
    Stmt st = s.stmt(Sql::DeleteValue);
    if (st) {
        st.bind(1, id_);
        st.bind(2, foldName(name));
    }
    if (RegResult r = change(s, st); r != RegResult::Ok) return r;
    return s.commit();
}

RegResult RegKey::deleteSubkey(std::u16string_view path) const {
    std::vector<std::u16string_view> parts;
    if (!splitKeyPath(path, parts) || parts.empty()) return RegResult::InvalidArgument;
    if (!writable()) return RegResult::AccessDenied;
    Session s(hive_);
    if (RegResult r = s.begin(); r != RegResult::Ok) return r;
    int64_t target = 0;
    if (RegResult r = walk(s, id_, parts, target); r != RegResult::Ok) return r;
    {
        Stmt child = s.stmt(Sql::HasChild);
        if (!child) return RegResult::Failed;
        child.bind(1, target);
        int rc = child.step();
        if (rc == SQLITE_ROW) return RegResult::HasSubkeys;
        if (rc != SQLITE_DONE) return RegResult::Failed;
    }
    Stmt vals = s.stmt(Sql::DeleteKeyValues);
    if (!vals) return RegResult::Failed;
    vals.bind(1, target);
    if (vals.step() != SQLITE_DONE) return RegResult::Failed;
    Stmt key = s.stmt(Sql::DeleteKey);
    if (key) key.bind(1, target);
    if (RegResult r = change(s, key); r != RegResult::Ok) return r;
    return s.commit();
}

RegResult RegKey::subkeys(std::vector<std::u16string>& out) const {
    out.clear();
    Session s(hive_);
    if (s.damaged()) return RegResult::Damaged;
    if (RegResult r = keyExists(s, id_); r != RegResult::Ok) return r;
    Stmt st = s.stmt(Sql::ListKeys);
    if (!st) return RegResult::Failed;
    st.bind(1, id_);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) out.push_back(toWide(st.columnText(0)));
    return rc == SQLITE_DONE ? RegResult::Ok : RegResult::Failed;
}

RegResult RegKey::values(std::vector<RegNamedValue>& out) const {
    out.clear();
    Session s(hive_);
    if (s.damaged()) return RegResult::Damaged;
    if (RegResult r = keyExists(s, id_); r != RegResult::Ok) return r;
    Stmt st = s.stmt(Sql::ListValues);
    if (!st) return RegResult::Failed;
    st.bind(1, id_);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        RegNamedValue v;
        v.name = toWide(st.columnText(0));
        v.value.type = static_cast<RegType>(st.columnInt(1));
        auto blob = st.columnBlob(2);
        v.value.data.assign(blob.begin(), blob.end());
        out.push_back(std::move(v));
    }
    return rc == SQLITE_DONE ? RegResult::Ok : RegResult::Failed;
}

}  // namespace plat
