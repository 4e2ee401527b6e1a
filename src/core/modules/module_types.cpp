/*
 * Holds the type table (names, archive codes, editor pages) with its lookups, and builds each
 * type's default block. Small builders fill either the common head alone (headBlock) or a whole
 * layout for types that need scripts, heat entries or their own head fields. buildTemplates places
 * those blocks by type code, and ModuleTemplates builds that array once and keeps it.
 * ApplyModuleTemplate is the write path: it sets a slot's type byte and copies the matching
 * template over the slot's block.
 */
#include "core/modules/module_types.h"

namespace tarn {

namespace {
using P = ModulePage;
}  // namespace

// Types 1-6, the QV heat-meter family, have archive codes of their own.
const std::array<TModuleTypeRow, kModuleTypeCount> ModuleTypeTable = {{
    {"Empty", "", P::Empty},
    {"QVS-3/QVU-4", "QVS", P::MBus},
    {"QVM-1-M", "QMM", P::MBus},
    {"QVM-01M", "QVM", P::MBus},
    {"QVU01", "QVU", P::MBus},
    {"QVU01SF", "QSF", P::MBus},
    {"QVU01M", "QUM", P::MBus},
    {"MBus Device", "BUS", P::MBus},
    {"Multical", "MUL", P::MBus},
    {"HEAT System", "HEA", P::Heat},
    {"MODBUS Reader", "MDB", P::MODBUSReader},
    {"MODBUS", "M0D", P::MODBUS},
    {"SR-1K", "SRK", P::MBus},
    {"BKT-7(Teplocom)", "BKT", P::MBus},
    {"WTT16 antenna", "WTT", P::MBus},
    {"KEST wavecard", "CRN", P::Wave},
    {"PDCU antenna", "PDC", P::Empty},
    {"TCPB-03X(Vzljot)", "TCP", P::MBus},
    {"Elgama", "ELG", P::Elgama},
    {"Kest RadioBox", "RBX", P::MBus},
    {"\"Andon\"", "SFR", P::MBus},
    {"ESMB & Elgama", "ESM", P::ESMB},
    {"Aswega SA-97/2M", "ASW", P::MBus},
    {"Sempal СВТУ-10/11Т", "SPL", P::MBus},
    {"ABB iLLumination", "SPL", P::ABB},
    {"TEGA", "TGA", P::MBus},
    {"ZL6351 Flow Computer", "ZLF", P::MBus},
    {"Эргомера-125", "ERG", P::MBus},
    {"ECL Comfort 200/300", "ECL", P::MBus},
    {"Коректор объёма газа СЛОТ", "SLT", P::MBus},
    {"Вычислитель объема газа УНIВЕРСАЛ", "UNV", P::MBus},
    {"Электросчетчик LZQJ-XC", "LZQ", P::MBus},
}};

// Code is unsigned, so a negative int passed in becomes a large value and lands past the table
// like any code of 32 or more; a non-null result points into the static table and stays valid.
const TModuleTypeRow* ModuleTypeRow(unsigned code) {
  return code < kModuleTypeCount ? &ModuleTypeTable[code] : nullptr;
}

ModulePage ModulePageOf(unsigned code) {
  const TModuleTypeRow* row = ModuleTypeRow(code);
  return row ? row->Page : ModulePage::Empty;
}

int ModuleTypeByArchiveCode(const std::string& letters) {
  // Rows without archive letters hold "", so without this check empty letters would match type 0
  // instead of giving -1.
  if (letters.empty()) return -1;
  for (std::size_t i = 0; i < kModuleTypeCount; ++i)
    if (letters == ModuleTypeTable[i].ArchiveCode) return int(i);
  return -1;
}

namespace {

// The common head of a template; status 1 unless given.
struct Head {
  uint8_t iface, baud, parity, array;
  uint32_t address, period;
  uint8_t options;
};

// Starts from a default-constructed head, sets Flags to 1 and copies each Head member into its
// named field; fields that Head does not carry keep what the default-constructed block holds.
TModuleHead headBlock(const Head& h) {
  TModuleHead b;
  b.set(TModuleHead::Flags, 1);
  b.set(TModuleHead::InterfaceType, h.iface);
  b.set(TModuleHead::Baudrate, h.baud);
  b.set(TModuleHead::Parity, h.parity);
  b.set(TModuleHead::ArrayIndex, h.array);
  b.set(TModuleHead::Address, h.address);
  b.set(TModuleHead::ReadingPeriod, h.period);
  b.set(TModuleHead::Options, h.options);
  return b;
}

// Interface, baud rate and parity indices used below.
enum : uint8_t { RS232 = 0, RS485 = 1, MBUS = 2, CL = 3, INVCL = 4 };
enum : uint8_t { B1200 = 2, B2400 = 3, B4800 = 4, B9600 = 5, B19200 = 6, B38400 = 7, B115200 = 9 };
enum : uint8_t { NONE = 0, ODD = 1, EVEN = 2 };

// Every Pressures entry gets the same ranges, so the loop runs to Pressures.count and follows the
// layout's own count.
THeatBlock heatPressure() {
  THeatBlock b;
  b.set(THeatBlock::Flags, 0x80);
  b.set(THeatBlock::ArrayIndex, 1);
  b.set(THeatBlock::Period, 10);
  for (std::size_t k = 0; k < THeatBlock::Pressures.count; ++k) {
    THeatPressure p;
    p.set(THeatPressure::Pmin, 0);
    p.set(THeatPressure::Pmax, 16);
    p.set(THeatPressure::Imin, 4);
    p.set(THeatPressure::Imax, 20);
    p.set(THeatPressure::Min, 0);
    p.set(THeatPressure::Max, 250);
    b.set(THeatBlock::Pressures[k], p);
  }
  return b;
}

THeatBlock heatTemperatures() {
  THeatBlock b;
  b.set(THeatBlock::Flags, 0x81);
  b.set(THeatBlock::ArrayIndex, 2);
  b.set(THeatBlock::Period, 60);
  for (std::size_t k = 0; k < THeatBlock::Temperatures.count; ++k) {
    THeatTemperature t;
    // Name numbers the entries from 1: entry k = 0 gets 1, entry 3 gets 4.
    t.set(THeatTemperature::Name, k + 1);
    t.set(THeatTemperature::Min, 0);
    t.set(THeatTemperature::Max, 1500);
    b.set(THeatBlock::Temperatures[k], t);
  }
  return b;
}

THeatBlock heatInputs() {
  THeatBlock b;
  b.set(THeatBlock::Flags, 0x82);
  b.set(THeatBlock::ArrayIndex, 3);
  b.set(THeatBlock::FilterPeriod, 100);
  return b;
}

TModuleBlock modbusReaderTemplate() {
  // headBlock sets no TimeOffset, Timeout or EventFlags, so they are added here on top of the
  // common head.
  TMODBUSReaderBlock b = blockAs<TMODBUSReaderBlock>(headBlock({RS485, B9600, NONE, 3, 254, 3600, 0}));
  b.set(TModuleHead::TimeOffset, 60);
  b.set(TModuleHead::Timeout, 3000);
  b.set(TModuleHead::EventFlags, 1);
  // Energy in Wh, "long (swapped)", 10**0, from registers 3120, 3122, ...:
  // subunits 1-3, tariffs 1-4 each.
  constexpr std::size_t kScripts = 12;
  for (std::size_t i = 0; i < kScripts; ++i) {
    TMODBUSReaderScript s;
    // Registers step by two per script: i = 5 gives register 3130, Unit 1 + 5/4 = 2 and Tariff 1 +
    // 5%4 = 2, so scripts 0-3 cover unit 1, scripts 4-7 unit 2 and scripts 8-11 unit 3, each over
    // tariffs 1-4.
    s.set(TMODBUSReaderScript::Register, 3120 + 2 * i);
    setBits(s, TMODBUSReaderScript::Format, 5);
    // The exponent is stored with kExponentBias added, so 0 + bias stores an exponent of zero.
    setBits(s, TMODBUSReaderScript::Exponent, 0 + TMODBUSReaderScript::kExponentBias);
    setBits(s, TMODBUSReaderScript::Unit, 1 + i / 4);
    setBits(s, TMODBUSReaderScript::Tariff, 1 + i % 4);
    s.set(TMODBUSReaderScript::Quantity, 1);
    s.set(TMODBUSReaderScript::Dim, 29);
    b.set(TMODBUSReaderBlock::Scripts[i], s);
  }
  b.set(TMODBUSReaderBlock::ScriptCount, kScripts);
  return b;
}

TModuleBlock modbusTemplate() {
  TMODBUSBlock b = blockAs<TMODBUSBlock>(headBlock({RS485, B9600, NONE, 0, 1, 3600, 0}));
  b.set(TModuleHead::TimeOffset, 60);
  b.set(TModuleHead::Timeout, 3000);
  b.set(TModuleHead::EventFlags, 1);
  TMODBUSScript s;
  s.set(TMODBUSScript::Register, 0xFF10);
  setBits(s, TMODBUSScript::RegisterCount, 3);
  setBits(s, TMODBUSScript::Function, 0);
  s.set(TMODBUSScript::SlaveAddress, 1);
  b.set(TMODBUSBlock::Scripts[0], s);
  // Only the first script is filled, and a ScriptCount of 1 limits the block to it.
  b.set(TMODBUSBlock::ScriptCount, 1);
  return b;
}

TModuleBlock sr1kTemplate() {
  TMBusBlock b = blockAs<TMBusBlock>(headBlock({RS232, B1200, NONE, 0, 0, 3600, 0}));
  // Temperature of subunits 0-4.
  constexpr std::size_t kScripts = 5;
  for (std::size_t i = 0; i < kScripts; ++i) {
    TMBusScript s;
    s.set(TMBusScript::Quantity, 5);
    // The five scripts differ only in Unit, 0 through 4; each has Quantity 5.
    setBits(s, TMBusScript::Unit, i);
    b.set(TMBusBlock::Scripts[i], s);
  }
  b.set(TMBusBlock::ScriptCount, kScripts);
  return b;
}

TModuleBlock elgamaTemplate() {
  // This layout has its own head field names, so it is filled field by field rather than through
  // headBlock; Flags 1 matches the status headBlock gives.
  TElgamaBlock b;
  b.set(TElgamaBlock::Flags, 1);
  b.set(TElgamaBlock::InterfaceType, CL);
  b.set(TElgamaBlock::Baudrate, B4800);
  b.set(TElgamaBlock::Parity, NONE);
  b.set(TElgamaBlock::ArrayIndex, 1);
  b.set(TElgamaBlock::EthPort, 502);
  b.set(TElgamaBlock::ReadingPeriod, 3600);
  for (std::size_t i = 0; i < TElgamaBlock::Arrays.count; ++i) b.set(TElgamaBlock::Arrays[i], 4);
  return b;
}

// The ESMB server the device calls by default, on a private network.
constexpr uint8_t kESMBDefaultServer[4] = {192, 168, 1, 200};

TModuleBlock esmbTemplate() {
  TESMBBlock b;
  // Status 2, unlike the status 1 that the headBlock templates get.
  b.set(TESMBBlock::Status, 2);
  b.set(TESMBBlock::InterfaceType, RS232);
  b.set(TESMBBlock::Baudrate, B9600);
  b.set(TESMBBlock::Parity, NONE);
  b.set(U8{4}, 3);  // carried, not edited
  b.set(TESMBBlock::ModbusAddress, 1);
  b.set(U32{9}, 10);  // carried, not edited
  b.set(TESMBBlock::TimeOffset, 60);
  b.set(TESMBBlock::ServerIP, std::vector<uint8_t>(kESMBDefaultServer, kESMBDefaultServer + 4));
  b.set(TESMBBlock::ServerPort, 502);
  setBits(b, TESMBBlock::DeviceCount, 24);
  setBits(b, TESMBBlock::EPQS, 0);
  const uint8_t arrays[6] = {4, 4, 4, 0, 1, 2};
  const int32_t periods[6] = {300, 300, 1800, 3600, 86400, 2678400};
  // arrays[i] and periods[i] are set as one pair; both tables must keep six entries to match the
  // loop bound.
  for (std::size_t i = 0; i < 6; ++i) {
    b.set(TESMBBlock::Arrays[i], arrays[i]);
    b.set(TESMBBlock::Periods[i], periods[i]);
  }
  return b;
}

std::array<TModuleBlock, kModuleTypeCount> buildTemplates() {
  std::array<TModuleBlock, kModuleTypeCount> t{};  // 0 and 16 stay all zero
  t[mtQVS3] = headBlock({MBUS, B9600, EVEN, 1, 254, 3600, 0x03});
  t[mtQVM1M] = headBlock({MBUS, B1200, NONE, 1, 254, 3600, 0x03});
  t[mtQVM01M] = headBlock({MBUS, B4800, NONE, 1, 0, 3600, 0x03});
  t[mtQVU01] = headBlock({INVCL, B1200, NONE, 1, 0, 3600, 0x03});
  t[mtQVU01SF] = headBlock({RS232, B9600, NONE, 1, 0, 3600, 0x03});
  t[mtQVU01M] = headBlock({CL, B9600, NONE, 1, 0, 3600, 0x03});
  t[mtMBusDevice] = headBlock({MBUS, B2400, EVEN, 1, 254, 3600, 0x03});
  t[mtMultical] = headBlock({MBUS, B1200, NONE, 1, 0, 3600, 0});
  t[mtHeatSystem] = heatPressure();
  t[mtMODBUSReader] = modbusReaderTemplate();
  t[mtMODBUS] = modbusTemplate();
  t[mtSR1K] = sr1kTemplate();
  t[mtBKT7] = headBlock({RS485, B9600, NONE, 1, 1, 3600, 0});
  t[mtWTT16] = headBlock({MBUS, B2400, EVEN, 2, 88, 36000, 0});
  t[mtKestWavecard] = headBlock({RS232, B9600, NONE, 0, 254, 3600, 0});
  t[mtTCPB03X] = headBlock({RS232, B4800, NONE, 1, 1, 3600, 0});
  t[mtElgama] = elgamaTemplate();
  t[mtKestRadioBox] = headBlock({MBUS, B2400, EVEN, 2, 9, 36000, 0});
  // Copies the finished type 7 block, so this line must stay after t[mtMBusDevice] is set; placed
  // earlier, it would copy zeros.
  t[mtAndon] = t[mtMBusDevice];
  t[mtESMB] = esmbTemplate();
  t[mtAswega] = headBlock({RS232, B2400, EVEN, 1, 0, 3600, 0});
  t[mtSempal] = headBlock({RS232, B19200, EVEN, 1, 0, 3600, 0});
  t[mtABB] = headBlock({RS232, B9600, NONE, 1, 0, 600, 0});
  t[mtTEGA] = headBlock({RS485, B9600, NONE, 1, 0, 3600, 0});
  t[mtZL6351] = headBlock({RS232, B9600, NONE, 3, 0, 3600, 0});
  t[mtErgomera] = headBlock({RS232, B38400, NONE, 3, 0, 3600, 0});
  t[mtECLComfort] = headBlock({RS232, B1200, ODD, 2, 0, 300, 0});
  // SLOT needs RecordCount on top of the common head, so the head is taken as an M-Bus block,
  // extended, and then stored.
  TMBusBlock slot = blockAs<TMBusBlock>(headBlock({RS232, B9600, NONE, 1, 0, 3600, 0x01}));
  slot.set(TMBusBlock::RecordCount, 31);
  t[mtSLOT] = slot;
  t[mtUniversal] = headBlock({RS485, B9600, NONE, 3, 0, 3600, 0});
  t[mtLZQJ] = headBlock({RS485, B115200, NONE, 2, 0, 3600, 0});
  return t;
}

}  // namespace

const std::array<TModuleBlock, kModuleTypeCount>& ModuleTemplates() {
  // A function-local static: buildTemplates runs on the first call only, and later calls return
  // the same array through a reference that stays valid for the rest of the program.
  static const std::array<TModuleBlock, kModuleTypeCount> templates = buildTemplates();
  return templates;
}

const std::array<THeatBlock, 3>& HeatTemplates() {
  // Index 0 is the pressure block, 1 the temperatures block and 2 the inputs block, built once on
  // the first call.
  static const std::array<THeatBlock, 3> templates = {heatPressure(), heatTemperatures(), heatInputs()};
  return templates;
}

bool ApplyModuleTemplate(TFullModuleConfig& cfg, std::size_t slot, unsigned code) {
  if (slot >= TFullModuleConfig::kSlots || code >= kModuleTypeCount) return false;
  cfg.setType(slot, uint8_t(code));
  // The type byte is set first and then the whole block is overwritten, dropping every setting the
  // slot held under its old type.
  cfg.setBlock(slot, ModuleTemplates()[code]);
  return true;
}

}  // namespace tarn
