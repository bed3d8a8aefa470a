#pragma once
// The one source of random draws, replaceable so tests can pin them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>

namespace nk {

class Random {
 public:
  virtual ~Random() = default;
  // Uniform over the closed range lo..hi.
  virtual double closed(double lo, double hi) = 0;
  // Uniform over the half-open range 0..total.
  virtual double halfOpen(double total) = 0;
  // Uniform index in 0..n-1 (n > 0), for shuffles.
  virtual std::size_t index(std::size_t n) = 0;
};

class SystemRandom final : public Random {
 public:
  SystemRandom() = default;
  // The same draws in the same order on every run: two builds compared side by side live the same life.
  explicit SystemRandom(std::uint64_t seed) : engine_(seed) {}
  double closed(double lo, double hi) override;
  double halfOpen(double total) override;
  std::size_t index(std::size_t n) override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_{std::random_device{}()};
};

// Gives back scripted fractions in 0..1 (each mapped onto the asked range), then `fallback`.
class ScriptedRandom final : public Random {
 public:
  std::deque<double> fractions;
  double fallback = 0.5;
  double closed(double lo, double hi) override { return lo + next() * (hi - lo); }
  double halfOpen(double total) override { return next() * total; }
  std::size_t index(std::size_t n) override {
    auto i = static_cast<std::size_t>(next() * static_cast<double>(n));
    return i >= n ? n - 1 : i;
  }

 private:
  double next() {
    if (fractions.empty()) return fallback;
    double f = fractions.front();
    fractions.pop_front();
    return f;
  }
};

}  // namespace nk
