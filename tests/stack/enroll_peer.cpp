// The other process of the enrolment test: opens the database file shared,
// as another program of the installation would, and reports the fingers of
// one user.
//   <database path> <user id>
// Exit status: the user's first finger (1 to 10); 20 + n for n fingers
// other than one; 100 when the database does not open, 101 when the user
// is not there.
#include <string>

#include "core/database/database.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string path = argv[1], user = argv[2];
    CQVDatabase database;
    if (database.QVOpen(std::u16string(path.begin(), path.end()).c_str(), 1, 0, nullptr, 0) != QV_OK) return 100;
    QVDBUserRecordReply record{};
    const QVStatus status = database.QVGetUserRecord(std::u16string(user.begin(), user.end()).c_str(), &record);
    database.QVClose();
    if (status != QV_OK) return 101;
    if (record.fingerCount != 1) return 20 + int(record.fingerCount);
    return record.fingers[0];
}
