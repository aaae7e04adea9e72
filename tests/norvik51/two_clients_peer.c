/* One of two clients of a sensor, linked only against libnorvik51.so.
 *
 *   two_clients_peer hold MODE named|unnamed
 *       opens the sensor, prints "open STATUS MS" and keeps it until its
 *       standard input ends, then closes;
 *   two_clients_peer try MODE named|unnamed
 *       opens the sensor, begins an image acquisition where the open
 *       succeeded and ends it unanswered, closes the sensor and the
 *       library; prints "open S MS", "begin S MS", "close S MS", "quit S MS".
 *
 * Named opens use the first name the library lists. The exit status is 0
 * once every step has reported, whatever its status. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "norvik51.h"

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void Report(const char* step, QVLibStatus status, double since) {
    printf("%s %d %.0f\n", step, status, Now() - since);
    fflush(stdout);
}

static void Ignore(void* context, QVAPIMsg* event) {
    (void)context;
    QVReleaseMessage(event);
}

int main(int argc, char** argv) {
    if (argc != 4 || (strcmp(argv[1], "hold") && strcmp(argv[1], "try")) ||
        (strcmp(argv[3], "named") && strcmp(argv[3], "unnamed"))) {
        fprintf(stderr, "usage: two_clients_peer hold|try MODE named|unnamed\n");
        return 2;
    }
    const int holding = strcmp(argv[1], "hold") == 0;
    unsigned mode = 0;
    if (sscanf(argv[2], "%u", &mode) != 1) return 2;

    if (QVInit() != QV_LIB_OK) {
        fprintf(stderr, "QVInit failed\n");
        return 1;
    }
    char name[256] = "";
    if (strcmp(argv[3], "named") == 0 && QVGetNextSensorName(name) != QV_LIB_OK) {
        fprintf(stderr, "no sensor name listed\n");
        QVClose();
        return 1;
    }
    double start = Now();
    const QVLibStatus open = QVOpenSensor(name[0] ? name : NULL, mode);
    Report("open", open, start);
    if (holding) {
        while (getchar() != EOF) {
        }
    } else if (open == QV_LIB_OK) {
        start = Now();
        const QVLibStatus begin = QVBeginAcquireImage(Ignore, NULL, 0, NULL);
        Report("begin", begin, start);
        if (begin == QV_LIB_OK) QVEndAcquireImage(NULL);
    }
    start = Now();
    Report("close", QVCloseSensor(), start);
    start = Now();
    Report("quit", QVClose(), start);
    return 0;
}
