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

#include "player/api/zelvio.h"

// The struct is the public C header's.
static_assert(sizeof(RecordParam) == 784, "exported layout");
static_assert(offsetof(RecordParam, name) == 512);
static_assert(offsetof(RecordParam, fileLen) == 768);
static_assert(offsetof(RecordParam, timeLen) == 772);
static_assert(offsetof(RecordParam, reservedSpace) == 776);
static_assert(offsetof(RecordParam, cover) == 780);
