#pragma once
// One operation on the records of a database: it holds the database's lock
// from its start to its end, and refreshes the database first. A change also
// keeps the heap image from its start and puts it back at its end unless the
// change was kept, so that a change that fails half-way (an allocation, the
// save of the file) leaves nothing of itself behind. The image goes back
// whole even when the heap grew in between: the grown heap then holds the
// old records with the new room.
#include <cstdint>
#include <memory>

#include "core/database/database.h"

class CQVDatabase::Operation {
public:
    enum Kind { kRead, kChange, kChangeWithoutUndo };

    Operation(CQVDatabase& database, Kind kind);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // 0, or why the operation cannot run: QV_FUNCTION_FAILED (not open),
    // QV_DB_REFRESH_FAILED, QV_OUT_OF_MEMORY (no room for the image).
    QVStatus Status() const { return m_status; }
    // Ends a change: saves the file when `save` is set (nothing for a
    // memory-only database). A failed save puts the image back and is returned.
    QVStatus Keep(bool save);

private:
    // Keeps the heap image as it is now; false when there is no room for it.
    bool KeepImage();
    void PutBack();

    CQVDatabase& m_db;
    QVStatus m_status = QV_OK;
    bool m_locked = false;
    bool m_kept = false;
    std::unique_ptr<uint8_t[]> m_image;
    uint32_t m_imageSize = 0;
};
