// router_test_util.h
//
// For the router tests: a stand-in plug-in copied into a folder of the test, its control file
// written and its record read back (fake_router/fake_router.cpp describes both).
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace routertest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class FakePlugin {
 public:
  // Copies the built library `built` to `path`.
  FakePlugin(const std::string& built, std::string path) : path_(std::move(path)) {
    // A new file, never the old one rewritten in place: a library still mapped stays whole.
    std::filesystem::remove(path_);
    std::filesystem::copy_file(built, path_);
  }
  const std::string& path() const { return path_; }
  // The control file's lines, e.g. {"get.code=1", "set.to=own"}.
  void Control(const std::vector<std::string>& lines) const {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    WriteFile(path_ + ".ctl", text);
  }
  void GetReply(const std::string& xml) const { WriteFile(path_ + ".get.xml", xml); }
  void SetReplyFile(const std::string& xml) const { WriteFile(path_ + ".set.xml", xml); }

  // One recorded call.
  struct Call {
    std::map<std::string, std::string> fields;  // call, loads, ip, user, pwd, request
  };
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::istringstream in(ReadFile(path_ + ".log"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      if (key == "call") calls.emplace_back();
      if (!calls.empty()) calls.back().fields[key] = line.substr(eq + 1);
    }
    return calls;
  }
  // The request the last call of `export_name` got.
  std::string Request(const std::string& export_name) const {
    return ReadFile(path_ + "." + export_name + ".req");
  }

 private:
  std::string path_;
};

// A program folder `program_dir` whose Router folder lists one model, "TP-Link", served by a
// copy of the stand-in plug-in built at `built`; the router reads an empty list of mappings.
inline FakePlugin InstallOneRouter(const std::string& built, const std::string& program_dir) {
  const std::filesystem::path router = std::filesystem::path(program_dir) / "Router";
  std::filesystem::create_directories(router);
  WriteFile((router / "Router.ini").string(),
            "[Router]\r\nCount=1\r\n[ROUTER]\r\nRenName1=TP-Link\r\nrpath1=tplink.dll\r\n"
            "Version1=1.2.0.0\r\n");
  FakePlugin plugin(built, (router / "tplink.so").string());
  plugin.GetReply(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><PortForwards Count=\"0\" MaxCount=\"16\">"
      "</PortForwards>");
  return plugin;
}

}  // namespace routertest
