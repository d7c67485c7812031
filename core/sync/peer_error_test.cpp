/*
 * Checks the mapping from peer failures to user errors with a table of cases, and the
 * classification of rejects by feeding its result through that same mapping. A mismatch in the
 * second table can thus come from either function.
 */
#include "core/sync/peer_error.h"

#include <gtest/gtest.h>

namespace sv::core::sync {
namespace {

using errors::UserError;
using E = SyncPeerError;

TEST(SyncErrorMessageId, EveryFailureHasItsUserText) {
  // Covers each alternative of the variant, each reject reason the mapping names and each state of
  // the Incompatible side; a new one needs a row here.
  const struct {
    const char* what;
    SyncPeerError error;
    UserError code;
  } cases[] = {
      {"unreachable", {E::Unreachable{Error("connection refused")}}, UserError::PeerUnreachable},
      {"self", {E::SelfConnection{}}, UserError::PairWithSelf},
      {"wrong code", {E::WrongCode{}}, UserError::PairingCodeIncorrect},
      {"not paired", {E::NotPaired{}}, UserError::PeerNotPaired},
      {"reject notPaired", {E::Rejected{RejectReason::NotPaired}}, UserError::PeerNotPaired},
      {"reject pairingUnavailable",
       {E::Rejected{RejectReason::PairingUnavailable}},
       UserError::PairingCodeExpired},
      {"reject wrongCode", {E::Rejected{RejectReason::WrongCode}}, UserError::PairingCodeIncorrect},
      {"reject incompatible",
       {E::Rejected{RejectReason::Incompatible}},
       UserError::PeerIncompatible},
      {"reject unknown", {E::Rejected{RejectReason::Unknown}}, UserError::PeerUnreachable},
      {"peer outdated", {E::Incompatible{VersionMismatch::PeerOutdated}}, UserError::PeerOutdated},
      {"self outdated", {E::Incompatible{VersionMismatch::SelfOutdated}}, UserError::LocalOutdated},
      {"no side", {E::Incompatible{}}, UserError::PeerIncompatible},
      {"other", {E::Other{Error("unexpected answer")}}, UserError::PeerUnreachable},
  };
  for (const auto& c : cases) {
    // Names the row in a failure's output, since all rows share one expectation.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sync_error_message_id(c.error), c.code);
  }
  // The codes and the texts the user then reads.
  EXPECT_EQ(static_cast<int>(UserError::PairingCodeExpired), 25);
  EXPECT_EQ(user_error_message(InterfaceLanguage::EnUS, UserError::PairingCodeExpired),
            "The pairing code has expired. Refresh it on the other device");
  EXPECT_EQ(static_cast<int>(UserError::PeerOutdated), 29);
  EXPECT_EQ(user_error_message(InterfaceLanguage::ZhCN, UserError::PairWithSelf), "不能与本机配对");
}

TEST(CheckProtocolOverlap, TellsWhichSideIsOutdated) {
  // The peer ranges below lie under, over and across the edge of this one: {1, 1} ends before 2,
  // {4, 5} starts after 3, and {3, 4} shares version 3.
  const VersionRange local{2, 3};
  const struct {
    RejectReason reason;
    std::optional<VersionRange> supported;
    UserError code;
  } cases[] = {
      {RejectReason::Incompatible, VersionRange{1, 1}, UserError::PeerOutdated},
      {RejectReason::Incompatible, VersionRange{4, 5}, UserError::LocalOutdated},
      {RejectReason::Incompatible, VersionRange{3, 4}, UserError::PeerIncompatible},
      {RejectReason::Incompatible, std::nullopt, UserError::PeerIncompatible},
      {RejectReason::WrongCode, VersionRange{1, 1}, UserError::PairingCodeIncorrect},
  };
  // The WrongCode row carries {1, 1}, which would otherwise count as an outdated peer, and so
  // shows that the range matters only when the reason is Incompatible.
  for (const auto& c : cases) {
    EXPECT_EQ(sync_error_message_id(check_protocol_overlap(local, c.reason, c.supported)), c.code);
  }
  // Looks at the alternative itself, because Rejected with this reason and NotPaired map to the
  // same user error.
  EXPECT_TRUE(std::holds_alternative<E::Rejected>(
      check_protocol_overlap(local, RejectReason::NotPaired, std::nullopt).kind));
}

}  // namespace
}  // namespace sv::core::sync
