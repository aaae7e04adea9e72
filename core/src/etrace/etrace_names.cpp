#include "core/etrace.h"

const char kQVETraceModuleNames[kQVETraceModuleCount][16] = {
    "Services Mgr", "Sensor Mgr", "Ops Mgr",      "Auto-Cal", "Gain Control",
    "Extractor",    "Matcher",    "Heap Mgr",     "Database Mgr", "Chip I/O",
};

const char kQVETraceLevelNames[kQVETraceLevelCount][16] = {
    "Fatal", "Critical", "Warning", "State", "API Result", "Info",
};
