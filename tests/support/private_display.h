#pragma once
// An X server of the test's own (Xvfb), for tests that change the keyboard layout or grab keys:
// the display the other tests share keeps its keymap and its keys.
#include <string>
#include <vector>

namespace tb::test {

class PrivateDisplay {
 public:
  // Starts Xvfb on a free display number; Name() is empty when it could not start.
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  const std::string& Name() const { return name_; }  // ":N"

  // Runs an X tool (xdotool, setxkbmap...) on this display; its exit code as RunTool gives it.
  int Run(std::vector<std::string> argv, std::string* output = nullptr) const;

 private:
  int pid_ = -1;
  std::string name_;
};

}  // namespace tb::test
