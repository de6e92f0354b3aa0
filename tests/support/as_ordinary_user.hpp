// SPDX-License-Identifier: MIT
// Taking an ordinary user's rights for a while, so that tests of refused access (a folder
// that may not be written, a file that may not be read) also run as root, as CI does.
#pragma once

#include <sys/types.h>

namespace test_support {

// As root, takes the rights of user and group 65534 ("nobody") until it goes out of scope
// and then gives root's back; as anyone else, changes nothing.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser();
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
  ~AsOrdinaryUser();

  // True where root could not give up its rights, so the test still runs as root.
  bool failed() const { return failed_; }

 private:
  uid_t root_user_ = 0;
  gid_t root_group_ = 0;
  bool dropped_ = false;
  bool failed_ = false;
};

}  // namespace test_support
