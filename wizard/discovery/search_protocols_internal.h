// search_protocols_internal.h
//
// Bounded byte access shared by the discovery protocol builders and parsers: reads past the
// given length give zeros, text fields end at their first NUL, their width or the data's end.
// Not part of the protocols' interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wizard/discovery/search_protocols.h"

namespace protocol_wire {

// A width that lets a text run to the end of the data.
inline constexpr size_t kToEnd = static_cast<size_t>(-1);

uint8_t ByteAt(const uint8_t* data, size_t length, size_t offset);
uint16_t U16Le(const uint8_t* data, size_t length, size_t offset);
uint16_t U16Be(const uint8_t* data, size_t length, size_t offset);
uint32_t U32Le(const uint8_t* data, size_t length, size_t offset);
// The 8-bit text at `offset`, ending at its NUL, after `width` bytes or at `length`.
std::string Text(const uint8_t* data, size_t length, size_t offset, size_t width);
// The same, decoded from UTF-8 into the code page of the program's texts.
std::string Utf8Text(const uint8_t* data, size_t length, size_t offset, size_t width,
                     int code_page);

// Writers into a buffer the caller sized; `offset` + the field's width must fit.
void PutU16Le(ByteVector& out, size_t offset, uint16_t value);
void PutU16Be(ByteVector& out, size_t offset, uint16_t value);
// The first `max_chars` bytes of `text`; the rest of the field keeps its zeros.
void PutText(ByteVector& out, size_t offset, std::string_view text, size_t max_chars);
// Four address bytes from dotted text; raises EConvertError for a text that is no address.
void PutAddress(ByteVector& out, size_t offset, std::string_view dotted);

// Broadcasts through `listener` to the (mapped) fixed `port`. False when the send failed.
bool SendDatagram(platform::net::UdpListener& listener, uint16_t port, const void* data,
                  size_t size);

}  // namespace protocol_wire
