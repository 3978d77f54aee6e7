// avi_writer_test_util.h
//
// Test helpers for code that writes AVI files: a temporary folder, tiny H.264 and MJPEG clips
// made by the ffmpeg program and cut into single frames, and ffprobe's view of a file, so that
// tests check our files with an independent reader. Tests only.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace avi_test {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zvavi-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RunResult {
  int status = -1;  // exit code, -1 when the program did not run or was killed
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

// Runs a program with an argument vector (no shell); its output goes through files in `dir`.
inline RunResult Run(const std::vector<std::string>& argv, const std::string& dir) {
  RunResult r;
  const std::string out_path = dir + "/.run-out", err_path = dir + "/.run-err";
  // Everything the child needs is made before fork: only async-signal-safe calls after it.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.out = ReadAll(out_path);
  r.err = ReadAll(err_path);
  return r;
}

// Cuts an Annex B stream made with access-unit delimiters into its access units.
inline std::vector<std::string> SplitH264(const std::string& data) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1 &&
        (data[i + 4] & 0x1F) == 9)
      starts.push_back(i);
  }
  std::vector<std::string> frames;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
    frames.push_back(data.substr(starts[k], end - starts[k]));
  }
  return frames;
}

// Cuts a series of JPEG pictures at their start-of-image markers.
inline std::vector<std::string> SplitJpeg(const std::string& data) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < data.size(); ++i) {
    if (static_cast<uint8_t>(data[i]) == 0xFF && static_cast<uint8_t>(data[i + 1]) == 0xD8 &&
        static_cast<uint8_t>(data[i + 2]) == 0xFF)
      starts.push_back(i);
  }
  std::vector<std::string> frames;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
    frames.push_back(data.substr(starts[k], end - starts[k]));
  }
  return frames;
}

// `count` frames of a 160x120 test picture at 25/s, one key frame every `gop` frames.
inline std::vector<std::string> MakeClip(const std::string& dir, bool mjpeg, int count,
                                         int gop = 25) {
  const std::string out = dir + (mjpeg ? "/clip.mjpeg" : "/clip.h264");
  std::vector<std::string> argv = {"ffmpeg",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=160x120:rate=25",
                                   "-frames:v",
                                   std::to_string(count)};
  if (mjpeg) {
    argv.insert(argv.end(), {"-c:v", "mjpeg", "-f", "mjpeg", out});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-g", std::to_string(gop), "-bf", "0",
                             "-x264-params", "aud=1", "-pix_fmt", "yuv420p", "-f", "h264", out});
  }
  if (Run(argv, dir).status != 0) return {};
  const std::string data = ReadAll(out);
  return mjpeg ? SplitJpeg(data) : SplitH264(data);
}

// One stream as ffprobe sees it, field by field ("codec_name", "r_frame_rate", ...).
using StreamInfo = std::map<std::string, std::string>;

// ffprobe's streams of `path` (frames counted by reading), in file order.
inline std::vector<StreamInfo> Probe(const std::string& path, const std::string& dir) {
  RunResult r = Run({"ffprobe", "-v", "error", "-count_frames", "-count_packets", "-show_entries",
                     "stream=codec_type,codec_name,codec_tag_string,r_frame_rate,nb_frames,"
                     "nb_read_frames,nb_read_packets,duration,sample_rate,channels",
                     "-of", "compact=p=0", path},
                    dir);
  std::vector<StreamInfo> streams;
  if (r.status != 0) return streams;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    StreamInfo info;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      size_t eq = field.find('=');
      if (eq != std::string::npos) info[field.substr(0, eq)] = field.substr(eq + 1);
    }
    if (!info.empty()) streams.push_back(info);
  }
  return streams;
}

// What `ffmpeg -v error -i path -f null -` prints: empty for a clean file.
inline std::string DecodeErrors(const std::string& path, const std::string& dir) {
  RunResult r = Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, dir);
  return r.status == 0 ? r.out + r.err : "exit " + std::to_string(r.status) + ": " + r.err;
}

// Every .avi file below `folder`, oldest recording first. The recorder names files after the
// day, the time and an unpadded millisecond (…_68.avi comes before …_173.avi), with "_1", "_2"
// … for a second start in the same millisecond, so the order is that of the numbers in the
// path, not of the text.
inline std::vector<std::filesystem::path> RecordingsInOrder(const std::filesystem::path& folder) {
  struct Entry {
    std::vector<long long> numbers;
    std::filesystem::path path;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (e.path().extension() != ".avi") continue;
    Entry entry{{}, e.path()};
    const std::string rel = e.path().lexically_relative(folder).string();
    for (size_t i = 0; i < rel.size();) {
      if (rel[i] < '0' || rel[i] > '9') {
        ++i;
        continue;
      }
      long long n = 0;
      for (; i < rel.size() && rel[i] >= '0' && rel[i] <= '9'; ++i) n = n * 10 + (rel[i] - '0');
      entry.numbers.push_back(n);
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.numbers != b.numbers ? a.numbers < b.numbers : a.path < b.path;
  });
  std::vector<std::filesystem::path> files;
  for (Entry& entry : entries) files.push_back(std::move(entry.path));
  return files;
}

}  // namespace avi_test
