// SPDX-License-Identifier: MIT
#include "as_ordinary_user.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace test_support {

namespace {

constexpr uid_t NOBODY_USER = 65534;
constexpr gid_t NOBODY_GROUP = 65534;

// Later tests of the same process would run with the wrong rights and mean nothing.
void give_back_or_abort(bool given_back) {
  if (given_back) return;
  std::fputs("cannot take root's rights back after a test ran as an ordinary user\n", stderr);
  std::abort();
}

}  // namespace

AsOrdinaryUser::AsOrdinaryUser() : root_user_(::geteuid()), root_group_(::getegid()) {
  if (root_user_ != 0) return;
  // The group goes first: once the user is no longer root it may not change its group.
  if (::setegid(NOBODY_GROUP) != 0) {
    failed_ = true;
  } else if (::seteuid(NOBODY_USER) != 0) {
    failed_ = true;
    give_back_or_abort(::setegid(root_group_) == 0);
  } else {
    dropped_ = true;
  }
}

AsOrdinaryUser::~AsOrdinaryUser() {
  if (!dropped_) return;
  // Root stays the saved user, which is what allows taking its rights back.
  give_back_or_abort(::seteuid(root_user_) == 0 && ::setegid(root_group_) == 0);
}

}  // namespace test_support
