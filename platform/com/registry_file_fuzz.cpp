// registry_file_fuzz.cpp
//
// The component registry file is a file any program of the user may have written: any bytes
// are read as it. Every key it names is looked up with its values and subkeys; then a value is
// set, and the file's text is written and read again. Checks: what was read is found again by its
// own path and names in any case, the file's text written back reads to the same text and keeps the
// value set, and a key's subkeys exist.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/com/registry_file.h"

namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/registry_file_fuzz." +
           std::to_string(::getpid()) + ".ini";
  }();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::com::RegistryFile reg(path);
  const std::string text = reg.Text();

  // Every key and value the text holds, looked up in another case.
  std::string section;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    at = end + 2;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = std::string(line.substr(1, line.size() - 2));
      if (!reg.KeyExists(Upper(section))) std::abort();
      for (const std::string& sub : reg.SubKeys(section)) {
        if (!reg.KeyExists(section + "\\" + sub)) std::abort();
      }
    } else if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      const std::string name(line.substr(0, eq));
      std::string_view text_value = line.substr(eq + 1);
      // A value that only quotes hold is written in double quotes.
      if (text_value.size() >= 2 && text_value.front() == '"' && text_value.back() == '"') {
        text_value = text_value.substr(1, text_value.size() - 2);
      }
      const auto value = reg.GetValue(section, Upper(name));
      if (!value || *value != text_value) std::abort();
    }
  }

  // Its text written back and read again: the same text, with a value set on top (Save writes
  // the same text, but waits for the disk on every input).
  const std::string key = "CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32";
  if (!reg.SetValue(key, "", "/opt/zelvio/libzelvio.so")) std::abort();
  const std::string saved = reg.Text();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
  }
  platform::com::RegistryFile read(path);
  if (read.Text() != saved) std::abort();
  if (read.GetValue(key) != std::optional<std::string>("/opt/zelvio/libzelvio.so")) std::abort();
  std::remove(path.c_str());
  return 0;
}
