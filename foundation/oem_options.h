// oem_options.h
//
// The distributor options file: an INI beside the wizard (or in the CD index's data folder)
// whose one section, keys and values are scrambled with a fixed key and stored as hex text, so
// that a distributor's branding is not plain to read or edit. The file for the current language
// ("oemopt_cn.dat") is read when it exists, else "oemopt.dat". Options are looked up by their
// plain name without regard to case; every failure reads as the default or as empty, never an
// error. The programs contain no writer; OemEncodeText shows what a writer must produce.
//
// Stateless apart from reading the current language; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::os {
class IniFile;
}

namespace oemopt {

// The start key of every scrambled string of the file.
inline constexpr uint16_t kOemKey = 50814;

// A text as the file stores it: hex of the text scrambled from kOemKey.
std::string OemEncodeText(std::string_view Text);
// The hex section name: OemEncodeText("Setting").
std::string OemSectionName();
// The file name (without folder) for the folder `Dir` and the current language:
// "oemopt_<code>.dat" when it exists there, else "oemopt.dat". Names are matched without
// regard to case (a CD may carry "OEMOPT.DAT"); the name is given as it exists.
std::string OemFileName(const std::string& Dir);
// The same for a given language code.
std::string OemFileNameFor(const std::string& Dir, std::string_view Lang);

// One text option from the file in `Dir`: `Default` when the file, section, key or value is
// missing or empty; an empty text for an empty `Name` or a value that is not whole hex pairs.
std::string ReadOemStringIn(const std::string& Dir, std::string_view Name,
                            std::string_view Default);
// One integer option (decimal, or "$" and hex digits): `Default` as above; 0 for an empty
// `Name`, a value that is not whole hex pairs, or text that is no number.
int ReadOemIntIn(const std::string& Dir, std::string_view Name, int Default);
// The same with `Dir` = the folder of the running program.
std::string ReadOemString(std::string_view Name, std::string_view Default);
int ReadOemInt(std::string_view Name, int Default);

// The lookups on an already opened file (what the *In forms do after opening it).
std::string ReadOemStringFrom(const platform::os::IniFile& Ini, std::string_view Name,
                              std::string_view Default);
int ReadOemIntFrom(const platform::os::IniFile& Ini, std::string_view Name, int Default);

}  // namespace oemopt
