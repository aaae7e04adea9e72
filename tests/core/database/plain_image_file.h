#pragma once
// A database file of the tests: the whole heap image as it stands, so the
// tests can see what the database saved and loads without a file format.
// It counts its saves, and can be told to fail them.
#include <vector>

#include "core/database/database.h"
#include "core/files/osfile.h"

class PlainImageFile : public CQVDatabaseFile {
public:
    QVStatus QVSaveFile(const char16_t* path, QLHeap& heap, CQVKrypto&) override {
        ++saves;
        if (failSaves) return QV_FUNCTION_FAILED;
        CQVOSFile file;
        if (!file.QVOpen(path, 1)) return QV_FUNCTION_FAILED;
        const bool written = file.QVWrite(heap.LMBase(), 1, heap.LMTotalSize()) == heap.LMTotalSize();
        return file.QVClose() && written ? QV_OK : QV_FUNCTION_FAILED;
    }
    QVStatus QVLoadFile(const char16_t* path, CQVKrypto&, std::vector<uint8_t>& image) override {
        CQVOSFile file;
        if (!file.QVOpen(path, 0)) return QV_FUNCTION_FAILED;
        uint8_t chunk[4096];
        image.clear();
        while (std::size_t n = file.QVRead(chunk, 1, sizeof chunk)) image.insert(image.end(), chunk, chunk + n);
        return QV_OK;
    }

    int saves = 0;
    bool failSaves = false;
};
