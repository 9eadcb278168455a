// The relay and alarm tables (one row per relay or input of every bank) and
// the first relay's and input's NTCIP status and control objects.

#include <cstring>
#include <exception>
#include <memory>

#include "VantrelSnmp.h"
#include "tavik/interfaces/IAlarmV3Provider.h"
#include "tavik/interfaces/IRelayV3Provider.h"

namespace {

const std::string kBank = "VCP2";
constexpr const char kRelaySetData[] = "vantrelsnmp:relaySet";

tavik::core::Logger* Log() {
  return tavik::core::Logger::GetLogger("VantrelSnmp");
}

// What one relay-table SET request names and writes, kept with the request
// across the SET phases.
struct RelaySet {
  std::string bank;
  int id = 0;
  int oldState = 0;
  long newValue = 0;
};

void FreeRelaySet(void* data) {
  delete static_cast<RelaySet*>(data);
}

// The row and column the table helper found for the request; false when it
// names no entry of `size`.
// The row and column the table helper found for a SET request; false when
// it names no entry of `size`.
bool RowAndColumn(netsnmp_request_info* request, size_t size, int& row, int& column) {
  netsnmp_table_request_info* info = netsnmp_extract_table_info(request);
  if (info == nullptr || info->indexes == nullptr || info->indexes->type != ASN_INTEGER ||
      info->indexes->val.integer == nullptr)
    return false;
  row = static_cast<int>(*info->indexes->val.integer);
  column = static_cast<int>(info->colnum);
  return size > 0 && row >= 1 && static_cast<size_t>(row) <= size;
}

// Writes each entry's state now into column 3 of its row, so that GET and
// GETNEXT, which the table helpers answer from the rows, read the bus's
// state of the moment.
template <typename State>
void RefreshStates(netsnmp_table_data_set* set, std::vector<VantrelSnmpTableEntry>& entries,
                   State state) {
  netsnmp_table_row* row = netsnmp_table_data_set_get_first_row(set);
  for (auto& entry : entries) {
    if (row == nullptr)
      break;
    bool on = false;
    entry.state = state(entry, on) == 0 && on ? 1 : 0;
    netsnmp_set_row_column(row, 3, ASN_INTEGER, &entry.state, sizeof(entry.state));
    row = netsnmp_table_data_set_get_next_row(set, row);
  }
}

netsnmp_table_data_set* NewDataSet(const char* name, bool writable) {
  netsnmp_table_data_set* set = netsnmp_create_table_data_set(name);
  if (set == nullptr)
    return nullptr;
  netsnmp_table_set_add_indexes(set, ASN_INTEGER, 0);
  netsnmp_table_set_multi_add_default_row(set, 1, ASN_OCTET_STR, 0, nullptr, 0, 2, ASN_INTEGER, 0,
                                          nullptr, 0, 3, ASN_INTEGER, writable ? 1 : 0, nullptr, 0,
                                          0);
  return set;
}

// Builds the entries of every bank: each query once; a bank whose count
// cannot be read adds no rows, an entry whose state cannot be read is 0.
template <typename Names, typename Count, typename State>
std::vector<VantrelSnmpTableEntry> BuildEntries(const char* name, const char* kind, bool update,
                                                Names names, Count count, State state) {
  tavik::core::Logger* log = Log();
  log->Information("%s: update=%d", name, update ? 1 : 0);
  std::vector<std::string> banks;
  try {
    banks = names();
    log->Information("%s: %s bankNames size is %d", name, kind, static_cast<int>(banks.size()));
  } catch (const std::exception&) {
    log->Error("%s: Exception GetBankNames for %d", name, 0);
  }
  std::vector<VantrelSnmpTableEntry> entries;
  for (const auto& bank : banks) {
    unsigned int n = 0;
    try {
      n = count(bank);
    } catch (const std::exception&) {
      log->Error("%s: Retry for GetBank%sCount for %d", name, kind, 0);
      continue;
    }
    for (unsigned int id = 0; id < n; ++id) {
      int value = 0;
      if (!update) {
        try {
          value = state(bank, id) ? 1 : 0;
        } catch (const std::exception&) {
          log->Error("%s: Exception in Get%sState()", name, kind);
        }
      }
      entries.push_back({bank, static_cast<int32_t>(id), value});
    }
  }
  return entries;
}

// Registers the data set as a table the first time; 0, or -1 on failure.
int RegisterTable(const char* table, Netsnmp_Node_Handler* handler, Netsnmp_Node_Handler* refresh,
                  const oid* tableOid, netsnmp_table_data_set* set, uint8_t& first,
                  const char* kind) {
  if (!first)
    return 0;
  netsnmp_handler_registration* reg =
      netsnmp_create_handler_registration(table, handler, tableOid, 10, HANDLER_CAN_RWRITE);
  int rc =
      reg == nullptr ? MIB_REGISTRATION_FAILED : netsnmp_register_table_data_set(reg, set, nullptr);
  if (rc == MIB_REGISTERED_OK) {
    netsnmp_mib_handler* first_handler = netsnmp_create_handler(table, refresh);
    rc = first_handler == nullptr ? MIB_REGISTRATION_FAILED
                                  : netsnmp_inject_handler(reg, first_handler);
  }
  if (rc != MIB_REGISTERED_OK) {
    Log()->Information("%s: Registration for %s table OID not OK", table, kind);
    return -1;
  }
  Log()->Information("%s: Registration for %s table OID OK", table, kind);
  first = 0;
  return 0;
}

}  // namespace

void VantrelSnmpFillTable(netsnmp_table_data_set* set,
                          const std::vector<VantrelSnmpTableEntry>& entries, bool writable) {
  if (set == nullptr)
    return;
  while (netsnmp_table_row* old = netsnmp_table_data_set_get_first_row(set))
    netsnmp_table_dataset_remove_and_delete_row(set, old);
  if (entries.empty()) {
    netsnmp_table_row* row = netsnmp_create_table_data_row();
    long index = 1;
    netsnmp_table_row_add_index(row, ASN_INTEGER, &index, sizeof(index));
    netsnmp_table_dataset_add_row(set, row);
    return;
  }
  long index = 0;
  for (const auto& entry : entries) {
    netsnmp_table_row* row = netsnmp_create_table_data_row();
    ++index;
    netsnmp_table_row_add_index(row, ASN_INTEGER, &index, sizeof(index));
    netsnmp_set_row_column(row, 1, ASN_OCTET_STR, entry.bankName.data(), entry.bankName.size());
    netsnmp_set_row_column(row, 2, ASN_INTEGER, &entry.id, sizeof(entry.id));
    netsnmp_set_row_column(row, 3, ASN_INTEGER, &entry.state, sizeof(entry.state));
    if (writable)
      netsnmp_mark_row_column_writable(row, 3, 1);
    netsnmp_table_dataset_add_row(set, row);
  }
}

// ---- relay ----
VantrelSnmpRelay::VantrelSnmpRelay(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpRelay");
  _client = tavik::interfaces::IRelayV3Provider::CreateClient(&bus);
  _logger->Information("%s: making new relay table", "VantrelSnmpRelay");
  _dataSet = NewDataSet("relayStatesTable", true);
  _logger->Trace("%s: Done.", "VantrelSnmpRelay");
}

VantrelSnmpRelay::~VantrelSnmpRelay() {
  delete _client;
}

int VantrelSnmpRelay::GetRelayCount(int& count) const {
  const char* name = "GetRelayCount";
  _logger->Trace("%s: Enter.", name);
  try {
    count = static_cast<int>(_client->GetTotalRelayCount());
  } catch (const std::exception&) {
    _logger->Error("Exception while GetRelayCount");
    return -1;
  }
  _logger->Information("%s: count=%d", name, count);
  _logger->Trace("%s: Done.", name);
  return 0;
}

int VantrelSnmpRelay::GetRelayState(const std::string& bank, int id, bool& state) const {
  const char* name = "GetRelayState";
  _logger->Trace("%s: Enter.", name);
  try {
    state = _client->GetRelayState(bank, static_cast<unsigned int>(id));
  } catch (const std::exception&) {
    _logger->Error("%s:Exception while GetRelayState", name);
    return -1;
  }
  _logger->Information("%s: bankName = %s relayId=%d state=%d", name, bank.c_str(), id,
                       state ? 1 : 0);
  _logger->Trace("%s: Done.", name);
  return 0;
}

int VantrelSnmpRelay::SetRelay(const std::string& bank, int id, int value) const {
  const char* name = "SetRelay";
  _logger->Trace("%s: Enter.", name);
  try {
    _client->TriggerRelay(bank, static_cast<unsigned int>(id), static_cast<unsigned int>(value));
  } catch (const std::exception&) {
    _logger->Error("Exception while setting relay");
    return -1;
  }
  _logger->Information("%s: bankName=%s relayId=%d", name, bank.c_str(), id);
  _logger->Trace("%s: Done.", name);
  return 0;
}

int VantrelSnmpRelay::ClearRelay(const std::string& bank, int id) const {
  const char* name = "ClearRelay";
  _logger->Trace("%s: Enter.", name);
  try {
    _client->SetRelayState(bank, static_cast<unsigned int>(id), false);
  } catch (const std::exception&) {
    _logger->Error("Exception while clearing Relay");
    return -1;
  }
  _logger->Information("%s: bankName=%s relayId=%d", name, bank.c_str(), id);
  _logger->Trace("%s: Done.", name);
  return 0;
}

void VantrelSnmpRelay::CreateRelayTable(bool update) {
  _table = BuildEntries(
      "CreateRelayTable", "Relay", update, [this] { return _client->GetBankNames(); },
      [this](const std::string& bank) { return _client->GetBankRelayCount(bank); },
      [this](const std::string& bank, unsigned int id) {
        return _client->GetRelayState(bank, id);
      });
}

int VantrelSnmpRelay::init_relayTable(bool update) {
  const char* name = "init_relayTable";
  _logger->Information("%s: Enter. update=%d\n", name, update ? 1 : 0);
  CreateRelayTable(update);
  if (update)
    _logger->Information("%s: deleting table to make new one", name);
  if (_dataSet == nullptr) {
    _logger->Information("%s: making new relay table", name);
    _dataSet = NewDataSet("relayStatesTable", true);
    if (_dataSet == nullptr)
      return -1;
  }
  if (RegisterTable("relayStatesTable", handle_relayStates, RefreshRelayTable,
                    VantrelSnmpOid::oid_relay, _dataSet, _firstRegistration, "Relay") != 0)
    return -1;
  VantrelSnmpFillTable(_dataSet, _table, true);
  return 0;
}

void VantrelSnmpRelay::FreshnessCheck() {
  const char* name = "handle_relayStates";
  _logger->Information("%s: calling GetRelayCount()...", name);
  int count = 0;
  if (GetRelayCount(count) != 0)
    return;  // the table stays as it is
  _logger->Information("%s: calling relayTable.size()...", name);
  if (static_cast<size_t>(count) != _table.size()) {
    _logger->Information("%s: Updating relayTable...", name);
    init_relayTable(true);
  }
}

int VantrelSnmpRelay::handle_relayStates(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_relayStates";
  tavik::core::Logger* log = Log();
  VantrelSnmpRelay* self = GetInstance();
  log->Trace("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  for (netsnmp_request_info* request = requests; request != nullptr; request = request->next) {
    if (request->processed)
      continue;
    int row = 0;
    int column = 0;
    if (!RowAndColumn(request, self->_table.size(), row, column))
      continue;
    log->Information("%s: relayNumber is %d, col no is %d", name, row, column);
    auto* set = static_cast<RelaySet*>(netsnmp_request_get_list_data(request, kRelaySetData));
    switch (reqinfo->mode) {
      case MODE_SET_RESERVE1:
        if (request->requestvb->type != ASN_INTEGER)
          netsnmp_set_request_error(reqinfo, request, SNMP_ERR_WRONGTYPE);
        break;
      case MODE_SET_RESERVE2: {
        self->CreateRelayTable(false);
        if (static_cast<size_t>(row) > self->_table.size())
          break;
        const VantrelSnmpTableEntry& entry = self->_table[row - 1];
        auto target = std::make_unique<RelaySet>();
        target->bank = entry.bankName;
        target->id = entry.id;
        target->oldState = entry.state;
        netsnmp_request_add_list_data(
            request, netsnmp_create_data_list(kRelaySetData, target.release(), FreeRelaySet));
        break;
      }
      case MODE_SET_ACTION:
        if (set != nullptr) {
          set->newValue = *request->requestvb->val.integer;
          log->Information("%s: newRelayValue in MODE_SET_ACTION is %d", name,
                           static_cast<int>(set->newValue));
        }
        break;
      case MODE_SET_COMMIT: {
        if (set == nullptr)
          break;
        log->Information("%s: newRelayState in MODE_SET_COMMIT is %d", name,
                         static_cast<int>(set->newValue));
        const int rc = set->newValue == 1 ? self->SetRelay(set->bank, set->id, 1)
                                          : self->ClearRelay(set->bank, set->id);
        if (rc != 0) {
          log->Error("%s: SetRelay returned with exception", name);
          return SNMP_ERR_GENERR;
        }
        snmp_set_var_typed_value(request->requestvb, ASN_INTEGER, &set->newValue,
                                 sizeof(set->newValue));
        break;
      }
      case MODE_SET_FREE:
        break;
      case MODE_SET_UNDO:
        if (set != nullptr) {
          set->newValue = set->oldState;
          log->Information("%s: newRelayState in MODE_SET_UNDO is %d", name, set->oldState);
        }
        break;
      case MODE_GET:
      case MODE_GETNEXT:
        // Answered from the rows, refreshed before the table helpers ran.
        break;
      default:
        log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
  }
  log->Trace("%s: Done.", name);
  return SNMP_ERR_NOERROR;
}

int VantrelSnmpRelay::RefreshRelayTable(VANTREL_SNMP_HANDLER_ARGS) {
  VantrelSnmpRelay* self = GetInstance();
  // Rows are rebuilt only while answering: between the phases of a SET the
  // agent's table helpers still hold the rows they found.
  if (self != nullptr && (reqinfo->mode == MODE_GET || reqinfo->mode == MODE_GETNEXT)) {
    self->FreshnessCheck();
    RefreshStates(self->_dataSet, self->_table, [self](const VantrelSnmpTableEntry& e, bool& on) {
      return self->GetRelayState(e.bankName, e.id, on);
    });
  }
  return netsnmp_call_next_handler(handler, reginfo, reqinfo, requests);
}

int VantrelSnmpRelay::handle_outputStatus(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_outputStatus";
  tavik::core::Logger* log = Log();
  log->Information("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  if (reqinfo->mode != MODE_GET && reqinfo->mode != MODE_GETNEXT) {
    log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
    return SNMP_ERR_GENERR;
  }
  VantrelSnmpRelay* self = GetInstance();
  bool state = false;
  if (self->GetRelayState(kBank, 0, state) != 0) {
    log->Error("%s: GetRelayState(%s,0,%s)returned with exception", name, kBank.c_str(),
               state ? "TRUE" : "FALSE");
  } else {
    self->_outputStatus = static_cast<uint8_t>((self->_outputStatus & ~1u) | (state ? 1u : 0u));
    log->Information("%s: GetRelayState relayState=%s, RelayOne.outputStatus1=%d", name,
                     state ? "TRUE" : "FALSE", self->_outputStatus);
  }
  snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, &self->_outputStatus, 1);
  log->Information("%s: Done.", name);
  return SNMP_ERR_NOERROR;
}

int VantrelSnmpRelay::handle_outputControl(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_outputControl";
  tavik::core::Logger* log = Log();
  log->Information("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  VantrelSnmpRelay* self = GetInstance();
  int status = SNMP_ERR_NOERROR;
  switch (reqinfo->mode) {
    case MODE_SET_RESERVE1:
      VantrelSnmpCheckOctets(name, reqinfo, requests, 2);
      break;
    case MODE_SET_RESERVE2:
    case MODE_SET_FREE:
    case MODE_GETNEXT:
      break;
    case MODE_SET_ACTION:
      memcpy(self->_pendingControl, requests->requestvb->val.string, 2);
      break;
    case MODE_SET_COMMIT:
      memcpy(self->_outputControl, self->_pendingControl, 2);
      if (self->_outputControl[0] & 0x01) {
        const int rc = (self->_outputControl[1] & 0x80) ? self->SetRelay(kBank, 0, 1)
                                                        : self->ClearRelay(kBank, 0);
        if (rc != 0) {
          log->Error("%s: SetRelay returned with exception", name);
          return SNMP_ERR_GENERR;
        }
      }
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, self->_pendingControl, 2);
      break;
    case MODE_SET_UNDO:
      memcpy(self->_pendingControl, self->_outputControl, 2);
      break;
    case MODE_GET:
      memcpy(self->_pendingControl, self->_outputControl, 2);
      snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, self->_outputControl, 2);
      break;
    default:
      netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_GENERR);
      return SNMP_ERR_GENERR;
  }
  log->Information("%s: Done.", name);
  return status;
}

// ---- alarm ----
VantrelSnmpAlarm::VantrelSnmpAlarm(tavik::msgbus::IMsgBus& bus) : _client(nullptr) {
  _logger->Trace("%s: Enter", "VantrelSnmpAlarm");
  _client = tavik::interfaces::IAlarmV3Provider::CreateClient(&bus);
  _logger->Trace("%s: Done.", "VantrelSnmpAlarm");
}

VantrelSnmpAlarm::~VantrelSnmpAlarm() {
  delete _client;
}

int VantrelSnmpAlarm::GetAlarmCount(int& count) const {
  const char* name = "GetAlarmCount";
  _logger->Trace("%s: Enter.", name);
  try {
    count = static_cast<int>(_client->GetTotalAlarmCount());
  } catch (const std::exception&) {
    _logger->Error("Exception while GetAlarmCount");
    return -1;
  }
  _logger->Information("%s: count=%d", name, count);
  _logger->Trace("%s: Done.", name);
  return 0;
}

int VantrelSnmpAlarm::GetAlarmState(const std::string& bank, int id, bool& state) const {
  const char* name = "GetAlarmState";
  _logger->Trace("%s: Enter.", name);
  try {
    state = _client->GetAlarmState(bank, static_cast<unsigned int>(id));
  } catch (const std::exception&) {
    _logger->Error("%s:Exception while GetAlarmState", name);
    return -1;
  }
  _logger->Information("%s: bankName=%s alarmId=%d state=%d", name, bank.c_str(), id,
                       state ? 1 : 0);
  _logger->Trace("%s: Done.", name);
  return 0;
}

void VantrelSnmpAlarm::CreateAlarmTable(bool update) {
  _table = BuildEntries(
      "CreateAlarmTable", "Alarm", update, [this] { return _client->GetBankNames(); },
      [this](const std::string& bank) { return _client->GetBankAlarmCount(bank); },
      [this](const std::string& bank, unsigned int id) {
        return _client->GetAlarmState(bank, id);
      });
}

int VantrelSnmpAlarm::init_alarmTable(bool update) {
  const char* name = "init_alarmTable";
  _logger->Information("%s: Enter. update=%d\n", name, update ? 1 : 0);
  CreateAlarmTable(update);
  if (update)
    snmp_log(LOG_DEBUG, "init_alarmTable deleting table to make new one\n");
  snmp_log(LOG_DEBUG, "init_alarmTable making new table\n");
  if (_dataSet == nullptr) {
    _dataSet = NewDataSet("alarmStatesTable", false);
    if (_dataSet == nullptr)
      return -1;
  }
  if (RegisterTable("alarmStatesTable", handle_alarmStates, RefreshAlarmTable,
                    VantrelSnmpOid::oid_alarm, _dataSet, _firstRegistration, "Alarm") != 0)
    return -1;
  VantrelSnmpFillTable(_dataSet, _table, false);
  return 0;
}

void VantrelSnmpAlarm::FreshnessCheck() {
  const char* name = "handle_alarmStates";
  _logger->Information("%s: calling GetAlarmCount()...", name);
  int count = 0;
  if (GetAlarmCount(count) != 0)
    return;
  _logger->Information("%s: calling alarmTable.size()...", name);
  if (static_cast<size_t>(count) != _table.size()) {
    _logger->Information("%s: Updating alarmTable...", name);
    init_alarmTable(true);
  }
}

int VantrelSnmpAlarm::handle_alarmStates(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_alarmStates";
  tavik::core::Logger* log = Log();
  log->Trace("%s: Enter.", name);
  if (reqinfo->mode != MODE_GET && reqinfo->mode != MODE_GETNEXT) {
    log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
    return SNMP_ERR_GENERR;
  }
  VantrelSnmpLogOid(name, requests);
  // Answered from the rows, refreshed before the table helpers ran.
  log->Trace("%s: Done.", name);
  return SNMP_ERR_NOERROR;
}

int VantrelSnmpAlarm::RefreshAlarmTable(VANTREL_SNMP_HANDLER_ARGS) {
  VantrelSnmpAlarm* self = GetInstance();
  if (self != nullptr && (reqinfo->mode == MODE_GET || reqinfo->mode == MODE_GETNEXT)) {
    self->FreshnessCheck();
    RefreshStates(self->_dataSet, self->_table, [self](const VantrelSnmpTableEntry& e, bool& on) {
      return self->GetAlarmState(e.bankName, e.id, on);
    });
  }
  return netsnmp_call_next_handler(handler, reginfo, reqinfo, requests);
}

int VantrelSnmpAlarm::handle_inputStatus(VANTREL_SNMP_HANDLER_ARGS) {
  (void)handler, (void)reginfo;
  const char* name = "handle_inputStatus";
  tavik::core::Logger* log = Log();
  log->Information("%s: Enter.", name);
  VantrelSnmpLogOid(name, requests);
  if (reqinfo->mode != MODE_GET && reqinfo->mode != MODE_GETNEXT) {
    log->Error("%s: unknown mode (%d)", name, reqinfo->mode);
    return SNMP_ERR_GENERR;
  }
  VantrelSnmpAlarm* self = GetInstance();
  bool state = false;
  if (self->GetAlarmState(kBank, 0, state) != 0) {
    log->Error("%s: GetAlarmState(%s,0,%s)returned with exception", name, kBank.c_str(),
               state ? "TRUE" : "FALSE");
  } else {
    self->_inputStatus = static_cast<uint8_t>((self->_inputStatus & ~1u) | (state ? 1u : 0u));
    log->Information("%s: GetAlarmState alarmState=%s, AlarmOne.inputAlarm1=%d", name,
                     state ? "TRUE" : "FALSE", self->_inputStatus);
    log->Information("%s bankname=%s: bankvalue=%d, state=%s", name, kBank.c_str(), 0,
                     state ? "1" : "0:");
  }
  snmp_set_var_typed_value(requests->requestvb, ASN_OCTET_STR, &self->_inputStatus, 1);
  return SNMP_ERR_NOERROR;
}
