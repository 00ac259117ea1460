// Tests that need root (files given other owners, mounts, a start as sudo makes it, capabilities)
// skip when another user runs them. CI runs them as root, and counts any skip as a failure.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#define VARNELODIUM_NEEDS_ROOT(why) \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: " << (why)
