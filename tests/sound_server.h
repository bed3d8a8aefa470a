#pragma once
// A private PulseAudio daemon for tests and benchmarks: one null sink, whose monitor is the
// default source, so what is played into the sink is what a program recording from "the
// microphone" hears. Also the tools around it: spoken WAV files from espeak-ng, playing them into
// the sink, recording the monitor and measuring how loud a recording is.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nk::sound {

namespace fs = std::filesystem;

// Runs argv with `env` added; its output goes to `out` (or nowhere). The child is in a process
// group of its own.
inline pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::string& out = "") {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  int null = open("/dev/null", O_RDWR);
  int to = out.empty() ? null : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(null, 0);
  dup2(to < 0 ? null : to, 1);
  if (std::getenv("NESTKIN_TEST_VERBOSE") == nullptr) dup2(null, 2);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

inline int wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               const std::string& out = "") {
  return wait(spawn(argv, env, out));
}

inline void end(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

class SoundServer {
 public:
  explicit SoundServer(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir / "runtime");
    fs::create_directories(dir / "home");
    chmod((dir / "runtime").c_str(), 0700);
    socket_ = (dir / "runtime" / "native").string();
    pid_ = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disable-shm=yes",
                  "--load=module-null-sink sink_name=nestkin_test",
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                 {{"XDG_RUNTIME_DIR", (dir / "runtime").string()}, {"HOME", (dir / "home").string()}});
    for (int i = 0; i < 200 && !ok_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      ok_ = run({"pactl", "info"}, env()) == 0;
    }
    if (ok_) ok_ = run({"pactl", "set-default-source", "nestkin_test.monitor"}, env()) == 0;
  }
  ~SoundServer() { end(pid_); }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ok() const { return ok_; }
  // What a client needs to find this server.
  std::string address() const { return "unix:" + socket_; }
  std::map<std::string, std::string> env() const { return {{"PULSE_SERVER", address()}}; }

  // Plays a WAV file into the sink; returns when it has been played.
  bool play(const fs::path& wav) const { return run({"paplay", wav.string()}, env()) == 0; }
  // How many programs are recording from the server right now.
  int recordings() const {
    fs::path out = dir_ / "outputs.txt";
    run({"pactl", "list", "short", "source-outputs"}, env(), out.string());
    std::ifstream in(out);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += !line.empty();
    return n;
  }

 private:
  fs::path dir_;
  std::string socket_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Records the sink's monitor as raw 16 kHz mono samples into a file, while it lives.
class Recording {
 public:
  Recording(const SoundServer& server, const fs::path& file) : file_(file) {
    auto env = server.env();
    pid_ = spawn({"parec", "--raw", "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=50",
                  "--device=nestkin_test.monitor", file.string()},
                 env);
  }
  ~Recording() { end(pid_); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  std::vector<std::int16_t> samples() const {
    std::ifstream in(file_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::copy_n(bytes.data(), out.size() * 2, reinterpret_cast<char*>(out.data()));
    return out;
  }

 private:
  fs::path file_;
  pid_t pid_ = -1;
};

// The loudest 100 ms stretch of a recording, as RMS on the 16-bit scale.
inline double loudest(const std::vector<std::int16_t>& samples, std::size_t window = 1600) {
  double best = 0;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
    best = std::max(best, std::sqrt(sum / double(window)));
  }
  return best;
}

// Speech that pocketsphinx's general English model follows best among espeak-ng's voices: the
// Klatt-style formant voice, a little slower than the default.
inline const std::vector<std::string>& voiceOptions() {
  static const std::vector<std::string> options{"-v", "en-us+klatt2", "-s", "140"};
  return options;
}

// espeak-ng's speech for `text` as a WAV file (at espeak-ng's own rate).
inline bool spokenWav(const std::string& text, const fs::path& wav,
                      const std::vector<std::string>& voice = voiceOptions()) {
  std::vector<std::string> argv{"espeak-ng"};
  argv.insert(argv.end(), voice.begin(), voice.end());
  argv.insert(argv.end(), {"-w", wav.string(), text});
  return run(argv) == 0 && fs::file_size(wav) > 44;
}

// The same speech as raw 16 kHz mono samples, with a little silence on both sides.
inline std::vector<std::int16_t> spokenSamples(const std::string& text, const fs::path& work,
                                               const std::vector<std::string>& voice = voiceOptions()) {
  fs::path wav = work / "phrase.wav", raw = work / "phrase.raw";
  if (!spokenWav(text, wav, voice)) return {};
  // -D: no dither, which sox would otherwise add as random noise, different on every run.
  if (run({"sox", "-V1", "-D", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", raw.string(),
           "pad", "0.3", "0.3"}) != 0) {
    return {};
  }
  std::ifstream in(raw, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::copy_n(bytes.data(), out.size() * 2, reinterpret_cast<char*>(out.data()));
  return out;
}

// Words of a text for comparing transcripts: lower case, letters and apostrophes only (so
// "e-mail" is "email"), with the spellings the recogniser's dictionary prefers.
inline std::vector<std::string> wordsOf(const std::string& text) {
  static const std::map<std::string, std::string> same{{"summarise", "summarize"}, {"colour", "color"}};
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    auto it = same.find(word);
    out.push_back(it == same.end() ? word : it->second);
    word.clear();
  };
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (c != '-') flush();
  }
  flush();
  return out;
}

// Word error rate: word edits (substitutions, insertions, deletions) over the reference's length.
inline double wordErrorRate(const std::string& reference, const std::string& heard) {
  auto ref = wordsOf(reference), hyp = wordsOf(heard);
  std::vector<std::size_t> row(hyp.size() + 1), next(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
    }
    row.swap(next);
  }
  return ref.empty() ? (hyp.empty() ? 0.0 : 1.0) : double(row[hyp.size()]) / double(ref.size());
}

}  // namespace nk::sound
