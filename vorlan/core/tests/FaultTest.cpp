#include "tavik/vorlan/Fault.h"

#include <gtest/gtest.h>

#include "stdsoap2.h"

namespace tavik::vorlan {
namespace {

struct Row {
  int type;
  bool sender;
  const char* subcode;
  const char* second;
  const char* reason;  // with "tok" for a placeholder
};

// Rows of the fault table, copied by hand; leading blanks are part of the text.
const Row kRows[] = {
    {0, false, "ter:Action", "", "Action Failed"},
    {1, true, "ter:NotAuthorized", "", "Sender not authorized"},
    {5, true, "", "", "Request is NULL"},
    {6, true, "ter:MissingAttr", "", "Missing required attribute 'tok'."},
    {9, true, "ter:InvalidArgVal", "ter:AlarmToken", "Argument Value Invalid"},
    {35, true, "ter:InvalidArgVal", "ter:InvalidInterfaceSpeed",
     " The suggested speed is not supported."},
    {45, true, "ter:InvalidArgVal", "ter:ModeError", " Monostable delay time not valid."},
    {93, true, "ter:InvalidArgVal", "ter:NoProfile",
     "The requested profile token tok does not exist."},
    {127, true, "", "", "The argument (compression format) supplied to the method is not valid."},
    {149, false, "ter:Action", "ter:MaximumNumberOfCertificationPathsReached", "tok"},
    {155, true, "ter:InvalidArgVal", "ter:NewCertificationPathID",
     "No certification path is stored in the keystore under the given certification path ID."},
};

TEST(Fault, RowsGiveSideSubcodesAndReason) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.type);
    const IFaultException e = Fault::Generate(static_cast<Fault::FaultType>(r.type), "tok");
    EXPECT_EQ(e.IsSenderFault(), r.sender);
    EXPECT_EQ(e.GetFaultRoutine(),
              r.sender ? &soap_sender_fault_subcode : &soap_receiver_fault_subcode);
    EXPECT_EQ(e.GetSubcode(), r.subcode);
    EXPECT_EQ(e.GetSecondSubcode(), r.second);
    EXPECT_STREQ(e.what(), r.reason);
    EXPECT_EQ(e.GetDetail(), nullptr);
  }
}

TEST(Fault, NumbersOutsideTheTableGiveUnknownFaultType) {
  for (int type : {156, 157, 1000, -1}) {
    const IFaultException e = Fault::Generate(static_cast<Fault::FaultType>(type));
    EXPECT_FALSE(e.IsSenderFault());
    EXPECT_STREQ(e.what(), "Unknown fault type");
    EXPECT_TRUE(e.GetSubcode().empty());
    EXPECT_TRUE(e.GetSecondSubcode().empty());
  }
}

TEST(Fault, TextIsTakenVerbatimNeverAsAFormat) {
  EXPECT_STREQ(
      Fault::Generate(Fault::InvalidArgValText, "Port must be in the range [1..65535]").what(),
      "Port must be in the range [1..65535]");
  EXPECT_STREQ(Fault::Generate(Fault::InvalidArgValText, std::string("%s%n%d")).what(), "%s%n%d");
  EXPECT_STREQ(Fault::Generate(Fault::NoProfile, std::string("%s")).what(),
               "The requested profile token %s does not exist.");
  // A placeholder row without its text, or given a null text, gets an empty one.
  EXPECT_STREQ(Fault::Generate(Fault::InvalidArgValText).what(), "");
  EXPECT_STREQ(Fault::Generate(Fault::MissingAttribute, static_cast<const char*>(nullptr)).what(),
               "Missing required attribute ''.");
  // A row without placeholder ignores a text.
  EXPECT_STREQ(Fault::Generate(Fault::ActionFailed, "ignored").what(), "Action Failed");
}

TEST(Fault, EveryRowHasAReasonAndFourteenTakeAText) {
  int withText = 0;
  for (int t = 0; t < Fault::kFaultTypeCount; ++t) {
    const auto type = static_cast<Fault::FaultType>(t);
    EXPECT_NE(std::string(Fault::Generate(type, "x").what()), "") << t;
    withText += Fault::TakesText(type);
  }
  EXPECT_EQ(withText, 14);
}

TEST(FaultException, ConstructorsAndCopies) {
  const ClientFaultException c("r");
  EXPECT_TRUE(c.IsSenderFault());
  EXPECT_TRUE(c.GetSubcode().empty());
  const ClientFaultException c2("r", "", "ter:Second");
  EXPECT_EQ(c2.GetSecondSubcode(), "ter:Second");
  const ServerFaultException s("boom", Fault::kActionSubcode);
  EXPECT_FALSE(s.IsSenderFault());
  EXPECT_EQ(s.GetSubcode(), "ter:Action");

  int detail = 5;
  IFaultException e = Fault::Generate(Fault::InvalidAlarmToken);
  e.SetDetail(&detail, 42);
  const IFaultException copy(e);
  EXPECT_STREQ(copy.what(), "Argument Value Invalid");
  EXPECT_EQ(copy.GetSecondSubcode(), "ter:AlarmToken");
  EXPECT_EQ(copy.GetDetail(), &detail);
  EXPECT_EQ(copy.GetDetailType(), 42);
  try {
    throw Fault::Generate(Fault::NotAuthorized);
  } catch (const tavik::osa::Exception& caught) {
    EXPECT_STREQ(caught.what(), "Sender not authorized");
  }
}

TEST(Fault, Constants) {
  EXPECT_EQ(Fault::kInvalidArgValText, "Argument Value Invalid");
  EXPECT_EQ(Fault::kNotImplementedSubcode, Fault::kActionNotSupportedSubcode);
  EXPECT_EQ(Fault::kOperationProhibitedSubcode, "ter:OperationProhibited");
  EXPECT_STREQ(Fault::kRequest, "ter:request");
  EXPECT_STREQ(Fault::kResponse, "ter:response");
}

}  // namespace
}  // namespace tavik::vorlan
