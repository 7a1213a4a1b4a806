#pragma once
// Another client of an X display, standing for another program: it grabs key combinations on the
// root window for itself and counts the presses of them that reach it. One at a time.
#include <string>

namespace tb::test {

class OtherXClient {
 public:
  // Connects to `displayName` (empty: $DISPLAY).
  explicit OtherXClient(const std::string& displayName = "");
  ~OtherXClient();
  OtherXClient(const OtherXClient&) = delete;
  OtherXClient& operator=(const OtherXClient&) = delete;

  bool Connected() const { return display_ != nullptr; }

  // True when the server grants the grab of `keysym` with the X modifier `mask`, with every
  // state of NumLock and CapsLock.
  bool Grab(unsigned long keysym, unsigned mask);

  // The presses of its combinations that reached it so far.
  int Presses();

 private:
  void* display_;
  int presses_ = 0;
};

}  // namespace tb::test
