// The batch against a real Modbus TCP server (libmodbus, as packaged by Debian): every pair
// of default.ini is written and confirmed, and libmodbus's own client reads the registers
// back. A register beyond the server's table draws its standard exception reply.
#include "app/Globals.h"
#include "app/KelvaneDlg.h"
#include "batch/PcsLink.h"
#include "platform/DialogWindow.h"
#include "platform/IpAddressWidget.h"
#include "res/Resource.h"
#include "support/DialogDriver.h"
#include "support/NumberWords.h"
#include "support/QtPrinting.h"
#include "support/SimProcess.h"
#include "support/TestSockets.h"

#include <gtest/gtest.h>
#include <modbus.h>
#include <QLineEdit>
#include <QTest>

#include <cerrno>
#include <map>
#include <string>

using kelvane::test::DialogDriver;
using kelvane::test::SimProcess;

namespace {

// The server's holding registers: 0 to kRegisters - 1.
constexpr int kRegisters = 4200;

class ModbusServer : public kelvane::test::NoLinkInOwnFolder {
protected:
  // Connects and runs one batch against the server at `address`; the batch's message.
  static QStringList RunBatch(const char* address) {
    CKelvaneDlg dlg;
    DialogDriver drv(dlg);
    drv.Run([&] {
      drv.SetIp(IDC_BATCH_PCS_IP, address);
      drv.Click(IDC_CONNECT);
      EXPECT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
      drv.Click(IDC_BATCH_SETTING);
    });
    return drv.BoxTexts();
  }

  // The registers as libmodbus's client reads them from the server.
  static std::map<int, int> ReadBack(const char* address, const std::vector<int>& registers) {
    std::map<int, int> values;
    modbus_t* client = modbus_new_tcp(address, 502);
    if (!client) return values;
    modbus_set_response_timeout(client, 2, 0);
    if (modbus_connect(client) == 0) {
      for (int r : registers) {
        uint16_t value = 0;
        if (modbus_read_registers(client, r, 1, &value) == 1) values[r] = value;
      }
      modbus_close(client);
    } else {
      ADD_FAILURE() << "cannot connect to the server: " << modbus_strerror(errno);
    }
    modbus_free(client);
    return values;
  }
};

TEST_F(ModbusServer, EveryPairIsWrittenConfirmedAndReadBack) {
  SimProcess server(KELVANE_MODBUS_SERVER, {"127.0.0.5", std::to_string(kRegisters)});
  ASSERT_TRUE(server.WaitForLine("listening on 127.0.0.5:502")) << server.Output();
  // The first and last registers of the table, numbers with text behind them, CR LF.
  WriteBatchFile("0\n42\n300\n1000\n301 kW\r\n65535\r\n4101\n7\n4199\n12345\n");

  EXPECT_EQ(RunBatch("127.0.0.5"), QStringList{"Parameter setting complete"});

  const std::map<int, int> expected{{0, 42}, {300, 1000}, {301, 65535}, {4101, 7}, {4199, 12345}};
  EXPECT_EQ(ReadBack("127.0.0.5", {0, 300, 301, 4101, 4199}), expected);
}

TEST_F(ModbusServer, RegisterBeyondTheTableStopsTheBatchWithWrongRegister) {
  SimProcess server(KELVANE_MODBUS_SERVER, {"127.0.0.6", std::to_string(kRegisters)});
  ASSERT_TRUE(server.WaitForLine("listening on 127.0.0.6:502")) << server.Output();
  WriteBatchFile("10\n1\n4200\n5\n11\n2\n");

  // The server answers with the exception "illegal data address".
  EXPECT_EQ(RunBatch("127.0.0.6"), QStringList{"4200Wrong register"});

  // The pair before it stays written; the batch went no further.
  const std::map<int, int> expected{{10, 1}, {11, 0}};
  EXPECT_EQ(ReadBack("127.0.0.6", {10, 11}), expected);
}

// The address typed over the one shown is the one connected to: the pair arrives at the
// server there, and a server at the address that the typing would give if a dot after three
// digits moved on once more sees nothing.
TEST_F(ModbusServer, TheAddressTypedOverTheOneShownGetsThePair) {
  SimProcess typed(KELVANE_MODBUS_SERVER, {"127.10.1.6", std::to_string(kRegisters)});
  SimProcess misread(KELVANE_MODBUS_SERVER, {"127.168.10.16", std::to_string(kRegisters)});
  ASSERT_TRUE(typed.WaitForLine("listening on 127.10.1.6:502")) << typed.Output();
  ASSERT_TRUE(misread.WaitForLine("listening on 127.168.10.16:502")) << misread.Output();
  WriteBatchFile("4101\n7\n");
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    ASSERT_EQ(drv.Ip(IDC_BATCH_PCS_IP), "192.168.1.10");
    QLineEdit* first = qobject_cast<IpAddressWidget*>(drv.Widget(IDC_BATCH_PCS_IP))->Field(0);
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::keyClick(first, Qt::Key_A, Qt::ControlModifier);
    for (const char k : std::string("127.10.1.6")) QTest::keyClick(dlg.GetDialogWindow()->focusWidget(), k);
    drv.Click(IDC_CONNECT);
    ASSERT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    drv.Click(IDC_BATCH_SETTING);
  });
  EXPECT_EQ(drv.BoxTexts(), QStringList{"Parameter setting complete"});
  EXPECT_EQ(ReadBack("127.10.1.6", {4101}), (std::map<int, int>{{4101, 7}}));
  EXPECT_EQ(misread.Output().find("connection accepted"), std::string::npos) << misread.Output();
}

// A batch file with a fault sends nothing at all: the server never sees a request, and the
// link stays open for the mended file.
TEST_F(ModbusServer, AFaultyFileSendsNoRequest) {
  const struct {
    const char* content;
    const char* message;
  } cases[] = {
      {"10\n1\nabc\n2\n", "default.ini line 3: no number"},
      {"10\n1\n\n11\n2\n", "default.ini line 3: no number"},
      {"10\n1\n11\n70000\n", "default.ini line 4: 70000 is outside 0..65535"},
      {"10\n1\n4105\n", "default.ini line 3: register 4105 has no value line"},
  };
  SimProcess server(KELVANE_MODBUS_SERVER, {"127.0.0.7", std::to_string(kRegisters)});
  ASSERT_TRUE(server.WaitForLine("listening on 127.0.0.7:502")) << server.Output();
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, "127.0.0.7");
    drv.Click(IDC_CONNECT);
    ASSERT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    for (const auto& c : cases) {
      WriteBatchFile(c.content);
      drv.Click(IDC_BATCH_SETTING);
    }
    WriteBatchFile("10\n1\n 11 kW\n2 %\n");  // text behind the numbers, as before
    drv.Click(IDC_BATCH_SETTING);
  });
  QStringList expected;
  for (const auto& c : cases) expected << c.message;
  expected << "Parameter setting complete";
  EXPECT_EQ(drv.BoxTexts(), expected);
  // The two requests of the good file, and none before them.
  ASSERT_TRUE(server.WaitForLine("request of", 2000));
  std::size_t requests = 0;
  for (const std::string& line : server.Lines()) requests += line.find("request of") != std::string::npos;
  EXPECT_EQ(requests, 2u) << server.Output();
  EXPECT_EQ(ReadBack("127.0.0.7", {10, 11}), (std::map<int, int>{{10, 1}, {11, 2}}));
}

// A number that runs on into more digits is a fault of the file: "Batch setting" names it
// and the server sees no request; text of another kind behind a number is written as before.
TEST_F(ModbusServer, ANumberRunningOnIntoDigitsSendsNothing) {
  SimProcess server(KELVANE_MODBUS_SERVER, {"127.0.0.8", std::to_string(kRegisters)});
  ASSERT_TRUE(server.WaitForLine("listening on 127.0.0.8:502")) << server.Output();
  QStringList expected;
  std::vector<int> written;
  std::map<int, int> values;
  CKelvaneDlg dlg;
  DialogDriver drv(dlg);
  drv.Run([&] {
    drv.SetIp(IDC_BATCH_PCS_IP, "127.0.0.8");
    drv.Click(IDC_CONNECT);
    ASSERT_TRUE(drv.IsEnabled(IDC_BATCH_SETTING));
    int value = 0;
    for (const kelvane::test::NumberWord& w : kelvane::test::kNumberWords) {
      ++value;
      WriteBatchFile(QByteArray(w.line) + "\n" + QByteArray::number(value) + "\n");
      drv.Click(IDC_BATCH_SETTING);
      if (w.reads < 0) {
        expected << QStringLiteral("default.ini line 1: \"%1\" is not a number").arg(QLatin1String(w.line));
      } else {
        expected << "Parameter setting complete";
        written.push_back(w.reads);
        values[w.reads] = value;
      }
    }
  });
  EXPECT_EQ(drv.BoxTexts(), expected);
  // The server's lines may come a moment after its replies.
  DialogDriver::WaitUntil([&] { return kelvane::test::WrittenRegisters(server.Lines()).size() >= written.size(); },
                          2000);
  EXPECT_EQ(kelvane::test::WrittenRegisters(server.Lines()), written) << server.Output();
  std::vector<int> registers;
  for (const auto& [reg, value] : values) registers.push_back(reg);
  EXPECT_EQ(ReadBack("127.0.0.8", registers), values);
}

}  // namespace
