#include "analytics/alarm/Alarm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "analytics/alarm/Serializer.h"

namespace analytics::alarm {
namespace {

// Reads the element back with Python's ElementTree and lists every element
// in document order as "tag[attr=value ...]=text", one per line.
std::string ReadBack(const std::string& xml) {
  char dir_template[] = "/tmp/scena-alarm-XXXXXX";
  const std::string dir = mkdtemp(dir_template);
  const std::string in = dir + "/alarm.xml", out = dir + "/elements.txt";
  std::ofstream(in) << xml;
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "with open(sys.argv[2], 'w') as f:\n"
      "    for e in root.iter():\n"
      "        attrs = ' '.join(k + '=' + v for k, v in e.attrib.items())\n"
      "        f.write(e.tag + '[' + attrs + ']=' + (e.text or '') + '\\n')\n";
  std::ofstream(dir + "/read.py") << script;
  const std::string command = std::string(TAVIK_PYTHON) + " " + dir + "/read.py " + in + " " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << xml;
  std::ifstream result(out);
  std::string text((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove((dir + "/read.py").c_str());
  std::remove(dir.c_str());
  return text;
}

RoiAlarm Region(const std::string& name, bool state, AlarmSeverity severity, const std::string& id,
                std::vector<std::string> texts) {
  RoiAlarm roi;
  roi.Name(name);
  roi.AlarmState(state);
  roi.Severity(severity);
  AlarmMessage message;
  message.Id(id);
  for (const auto& t : texts)
    message.AddText(t);
  roi.Message(message);
  roi.Vertices({{1, 2}, {3, 4}});
  return roi;
}

const std::string kHeader =
    "entry[]=\nobjGuid[]=3d047f46-5112-408b-aaa7-d8a19c4564f3\nmfi[]=Analytics/MsgAnalytics\n";
const std::string kText = "entry[]=\nobjGuid[]=f77a3580-df8f-4498-adce-b51cb46bf434\n";

TEST(AlarmTest, SerializesTheExampleOnOneLine) {
  Alarm alarm;
  alarm.BehaviorId("B");
  alarm.BehaviorName("not written");
  alarm.ProfileName("P");
  alarm.AddAlarm(Region("Door", true, Major, "838880800", {"T1", "T2", "T3"}));
  std::string xml = "old";
  ASSERT_TRUE(Serializer::Serialize(alarm, xml));
  EXPECT_EQ(xml,
            "<analyticAlarm type=\"B\" name=\"P\"><alarmState>1</alarmState><roiAlarm>"
            "<roiAlarmState alarmSeverity=\"2\" roi=\"Door\">1</roiAlarmState><alarmMsg>"
            "<objGuid>85c840c7-9653-4c19-8386-bb2a7f3e10cc</objGuid><texts><entry>"
            "<objGuid>3d047f46-5112-408b-aaa7-d8a19c4564f3</objGuid>"
            "<mfi>Analytics/MsgAnalytics</mfi><msgId>838880800</msgId></entry><entry>"
            "<objGuid>f77a3580-df8f-4498-adce-b51cb46bf434</objGuid><text>T1</text></entry>"
            "<entry><objGuid>f77a3580-df8f-4498-adce-b51cb46bf434</objGuid><text>T2</text>"
            "</entry><entry><objGuid>f77a3580-df8f-4498-adce-b51cb46bf434</objGuid>"
            "<text>T3</text></entry></texts></alarmMsg></roiAlarm></analyticAlarm>");
  EXPECT_EQ(ReadBack(xml),
            "analyticAlarm[type=B name=P]=\nalarmState[]=1\nroiAlarm[]=\n"
            "roiAlarmState[alarmSeverity=2 roi=Door]=1\nalarmMsg[]=\n"
            "objGuid[]=85c840c7-9653-4c19-8386-bb2a7f3e10cc\ntexts[]=\n" +
                kHeader + "msgId[]=838880800\n" + kText + "text[]=T1\n" + kText + "text[]=T2\n" +
                kText + "text[]=T3\n");
}

TEST(AlarmTest, ReadsBackEdgeCases) {
  const struct {
    const char* what;
    Alarm alarm;
    std::string expected;
  } kCases[] = {
      {"no regions", Alarm(), "analyticAlarm[type= name=]=\nalarmState[]=0\n"},
      {"message without texts or id",
       [] {
         Alarm a;
         a.BehaviorId("com.vantrel.rule.x");
         a.ProfileName("Front");
         a.AddAlarm(Region("A", false, Minor, "", {}));
         a.AddAlarm(Region("B", true, Critical, "838880801", {}));
         return a;
       }(),
       "analyticAlarm[type=com.vantrel.rule.x name=Front]=\nalarmState[]=1\n"
       "roiAlarm[]=\nroiAlarmState[alarmSeverity=0 roi=A]=0\nalarmMsg[]=\n"
       "objGuid[]=85c840c7-9653-4c19-8386-bb2a7f3e10cc\ntexts[]=\n" +
           kHeader + "msgId[]=\n" +
           "roiAlarm[]=\nroiAlarmState[alarmSeverity=3 roi=B]=1\nalarmMsg[]=\n"
           "objGuid[]=85c840c7-9653-4c19-8386-bb2a7f3e10cc\ntexts[]=\n" +
           kHeader + "msgId[]=838880801\n"},
      {"reserved characters",
       [] {
         Alarm a;
         a.BehaviorId("a<b&\"c\"");
         a.ProfileName("'p'>");
         a.AddAlarm(Region("<Door & \"Gate\">", true, Normal, "1&2", {"x < y", "]]>&amp;"}));
         return a;
       }(),
       "analyticAlarm[type=a<b&\"c\" name='p'>]=\nalarmState[]=1\nroiAlarm[]=\n"
       "roiAlarmState[alarmSeverity=1 roi=<Door & \"Gate\">]=1\nalarmMsg[]=\n"
       "objGuid[]=85c840c7-9653-4c19-8386-bb2a7f3e10cc\ntexts[]=\n" +
           kHeader + "msgId[]=1&2\n" + kText + "text[]=x < y\n" + kText + "text[]=]]>&amp;\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string xml;
    ASSERT_TRUE(Serializer::Serialize(c.alarm, xml));
    EXPECT_EQ(xml.find("<?xml"), std::string::npos);
    EXPECT_EQ(xml.find('\n'), std::string::npos);
    EXPECT_EQ(ReadBack(xml), c.expected);
  }
  std::string xml;
  Serializer::Serialize(Alarm(), xml);
  EXPECT_EQ(xml, "<analyticAlarm type=\"\" name=\"\"><alarmState>0</alarmState></analyticAlarm>");
}

TEST(AlarmTest, DescriptionsOfTheKnownMessages) {
  const struct {
    std::string id;
    std::vector<std::string> texts;
    std::string expected;
  } kCases[] = {
      {"838880800", {"Motion", "Front"}, ""},
      {"838880800",
       {"Motion", "Front", "Door"},
       "Motion detected: Front profile triggered in Door."},
      {"838880802", {"Count", "5", "Hall", "extra"}, "Count activated: 5 objects counted in Hall."},
      {"838880802", {"Count", "5"}, ""},
      {"570445347",
       {"Sabotage", "Front"},
       "Sabotage detected: Front profile triggered. Check camera to confirm that it is still "
       "operational."},
      {"570445347", {"Sabotage"}, ""},
      {"838880801", {"a", "b", "c"}, ""},
      {"570445348", {"a", "b"}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id + " with " + std::to_string(c.texts.size()));
    AlarmMessage message;
    message.Id(c.id);
    for (const auto& t : c.texts)
      message.AddText(t);
    EXPECT_EQ(message.Description(), c.expected);
    message.Reset();
    EXPECT_EQ(message.Id(), "");
    EXPECT_TRUE(message.Texts().empty());
  }
}

TEST(AlarmTest, StateAndRegionAccess) {
  Alarm alarm;
  EXPECT_FALSE(alarm.State());
  alarm.AddAlarm(Region("A", false, Minor, "1", {}));
  alarm.AddAlarm(Region("B", false, Minor, "1", {}));
  EXPECT_FALSE(alarm.State());
  alarm.AddAlarm(Region("C", true, Minor, "1", {}));
  EXPECT_TRUE(alarm.State());
  EXPECT_EQ(alarm.Size(), 3u);
  EXPECT_EQ(alarm.GetRoiAlarm(2).Name(), "C");
  EXPECT_EQ(alarm.GetRoiAlarm(2).Vertices().size(), 2u);
  try {
    alarm.GetRoiAlarm(3);
    ADD_FAILURE() << "no throw";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Out of bound");
  }
  // Copies are independent values.
  Alarm copy = alarm;
  copy.AddAlarm(RoiAlarm());
  EXPECT_EQ(alarm.Size(), 3u);
  EXPECT_EQ(copy.GetRoiAlarm(0).Message().Id(), "1");
}

}  // namespace
}  // namespace analytics::alarm
