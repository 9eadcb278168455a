// What the daemon reads back from other programs: pid files, the address
// lists of "ip -6 addr show" and the mount table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netsetd/Command.h"
#include "netsetd/Network.h"

namespace netsetd {
namespace {

TEST(CommandOutputTest, PidFilesHoldOnePositiveId) {
  const struct {
    const char* text;
    int pid;  // 0: none
  } kCases[] = {{"1234\n", 1234}, {"  77 \r\n", 77}, {"0\n", 0},          {"-1\n", 0},
                {"12 13\n", 0},   {"", 0},          {"\n", 0},           {"abc", 0},
                {"4194304", 4194304}, {"4194305", 0}, {"99999999999999999999", 0}, {"+5", 0}};
  for (const auto& c : kCases) {
    const auto pid = parse_pid_text(c.text);
    EXPECT_EQ(pid.value_or(0), c.pid) << c.text;
  }
}

TEST(CommandOutputTest, GlobalAddressesSplitIntoDynamicAndPermanent) {
  const std::string output =
      "3: eth0@eth0peer: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue state UP\n"
      "    inet6 2001:db8:1::1/64 scope global dynamic mngtmpaddr noprefixroute \n"
      "       valid_lft 86391sec preferred_lft 14391sec\n"
      "    inet6 2001:db8:2::2/64 scope global tentative dynamic \n"
      "    inet6 2001:db8:3::3/64 scope global deprecated dynamic \n"
      "    inet6 2001:db8:4::4/64 scope global nodad \n"
      "    inet6 2001:db8:5::5/128 scope global\n"
      "    inet6 fe80::211:22ff:fe33:4455/64 scope link \n"
      "    inet 192.168.7.10/24 brd 192.168.7.255 scope global eth0\n"
      "    inet6 dynamic scope global\n";
  EXPECT_EQ(global_ipv6_addresses(output, true),
            (std::vector<std::string>{"2001:db8:1::1/64", "2001:db8:2::2/64", "2001:db8:3::3/64"}));
  EXPECT_EQ(global_ipv6_addresses(output, false),
            (std::vector<std::string>{"2001:db8:4::4/64", "2001:db8:5::5/128"}));
}

TEST(CommandOutputTest, OnlyTheTypeNfsCounts) {
  EXPECT_TRUE(mounts_have_nfs("proc /proc proc rw 0 0\nsrv:/x /mnt nfs rw 0 0\n"));
  EXPECT_FALSE(mounts_have_nfs("srv:/x /mnt nfs4 rw 0 0\n/dev/nfs /nfs ext4 rw 0 0\nnfs\n"));
}

}  // namespace
}  // namespace netsetd
