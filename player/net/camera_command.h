// camera_command.h
//
// What the device client says to a camera's CGIs and how it reads the answers, as pure
// functions: the request line of every queued command code, the set result, the settings
// blocks and the WiFi scan read from a reply, the SD-card listing with its dates, and the
// playback request. Replies follow the CgiVarReply grammar: whole names, either quote, cut
// statements missing.
//
// Every user, password and text value goes through EscapeRequestValue, so a value cannot end
// the request line or add a parameter; requests are built whole, however long.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "player/net/param_blocks.h"

// One queued command: its code and a copy of the caller's data block (zero behind `length`).
struct CommandRecord {
  int code = 0;
  uint8_t data[kCommandDataSize] = {};
  int length = 0;
};

enum class CommandKind {
  kControl,  // pan/tilt and other control codes: request sent, reply not read
  kSet,      // a settings write: set result to the set callback
  kGet,      // a settings read: block to the get callback
  kReboot,   // reply read and dropped
  kOther,    // not a command: nothing is sent
};
CommandKind KindOfCommand(int code);

// The data block a set code needs at least (WiFi: 684, without the pre-shared key), or 0.
int SetBlockMinLength(int code);
// The size of the block a get code reports, or 0.
int GetBlockLength(int code);
// True for the writes that a restart of the camera must follow once confirmed.
bool SetNeedsRestart(int code);

// The request line ("GET ... HTTP/1.1\r\n", without the header block) for the record, or ""
// when its code sends nothing.
std::string CommandRequestLine(const CommandRecord& record, const std::string& user,
                               const std::string& password);

// 0 when the body holds result="...ok..." (either quote), else -1.
int ParseSetResultBody(std::string_view body);

// Fills `block` (GetBlockLength(code) bytes, cleared first) from the reply body. False when a
// variable of the block is missing or a number does not fit an int: nothing is reported then.
// The WiFi scan needs ap_number other than 0; a negative count gives a block without records.
bool ParseParamBlock(int code, std::string_view body, void* block);

// The number in a reply value: leading decimal digits with an optional sign, 0 without digits.
// False when it does not fit an int.
bool ParseReplyNumber(std::string_view value, int& number);

// One file of an SD-card listing.
struct RecordFileEntry {
  std::string name;  // at most 255 characters; empty when the reply lacks it
  int size = 0;
};
inline constexpr size_t kRecordNameMax = 255;
// The files of a get_record_file.cgi reply, in index order. The count comes from record_num0:
// missing or negative gives none, and it never exceeds what the body could hold (one name
// statement is at least 16 bytes).
std::vector<RecordFileEntry> ParseRecordList(std::string_view body);

// Seconds since 1970-01-01 UTC of a local calendar time (daylight saving as the system decides).
// False for a field outside year >= 1900, month 1-12, day 1-31, hour 0-23, minute and second
// 0-59, or a result that does not fit 32 bits.
bool RecordListSeconds(int year, int month, int day, int hour, int minute, int second,
                       int32_t& seconds);

std::string RecordListRequestLine(const std::string& user, const std::string& password,
                                  int32_t start, int32_t end);
// The stream request that plays `file_name` from byte `offset`.
std::string PlaybackRequestLine(const std::string& user, const std::string& password,
                                const std::string& file_name, int offset);
