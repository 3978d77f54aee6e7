// file_version.h
//
// The version a router plug-in file states, read from its ELF version note
// (router_plugin_abi.h) without loading the file: loading would run its constructors.
//
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

// The file's version as four decimal numbers joined with "." ("1.10.0.3"), or an empty text
// when the file cannot be read, is not ELF, or states no version.
std::string FileVersionText(const std::string& file);

// The same for the bytes of a file. Every offset and size in them is checked against their
// end; nothing outside them is read.
std::string ElfVersionText(std::string_view bytes);
