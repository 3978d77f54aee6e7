// record_param.h
//
// The recording settings that the control builds from its INI settings and that programs pass
// by value to the player's start-recording export. Its 784-byte layout is part of the exported
// interface, so it is fixed here field by field.
//
// Plain data.
#pragma once

#include <cstddef>
#include <cstdint>

struct RecordParam {
  char path[512];         // record root folder, NUL-terminated UTF-8
  char name[256];         // device name: the folder inside each day folder, NUL-terminated UTF-8
  int32_t fileLen;        // file size limit in MB (at least 100 is used)
  int32_t timeLen;        // file duration limit in minutes (at least 5 is used)
  int32_t reservedSpace;  // free disk space to keep, in MB (at least 200 is used)
  int32_t cover;          // 1: delete the oldest day folder when space runs short; 0: never
};

static_assert(sizeof(RecordParam) == 784, "exported layout");
static_assert(offsetof(RecordParam, name) == 512);
static_assert(offsetof(RecordParam, fileLen) == 768);
static_assert(offsetof(RecordParam, timeLen) == 772);
static_assert(offsetof(RecordParam, reservedSpace) == 776);
static_assert(offsetof(RecordParam, cover) == 780);
