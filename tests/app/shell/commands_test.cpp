// Every command a menu item or a key names has an action: a menu item that does nothing is a
// silent failure to its user.
#include "app/shell/commands.h"

#include <gtest/gtest.h>

#include "resources/key_tables.h"
#include "resources/main_menu.h"

namespace {

void ExpectAction(int id, const char* where) {
  EXPECT_TRUE(HasCommand(id)) << where << " names command " << id << ", which has no action";
}

TEST(CommandTable, EveryMenuItemAndKeyHasAnAction) {
  for (const MenuRow& row : kMainMenu) {
    // Id 0 is the recent files' "(Empty)" placeholder.
    if (row.kind == MenuRowKind::Item && row.id != 0) ExpectAction(row.id, row.text);
  }
  for (const AcceleratorRow& row : kAccelerators) ExpectAction(row.command, "an accelerator");
  for (const SingleKeyRow& row : kSingleKeys) ExpectAction(row.command, "a single key");
}

}  // namespace
