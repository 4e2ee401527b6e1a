/*
 * Holds the quantity and unit name tables that QuantityName and UnitName read. Fixed arrays of C
 * strings are wrapped once into ValueList objects, and lookup goes through ValueList::text, so
 * range handling lives there. Static asserts tie each table's length to the entry count the header
 * states.
 */
#include "core/archives/names.h"

namespace tarn {

namespace {

// Indexed by the Quantity byte of a value slot, a script or an event. The
// texts are the device family's own (spellings included); entry 85 is empty.
const char* const kQuantities[] = {
    "Empty", "Energy", "Volume", "Power", "Flow", "Temperature", "Temper Differ", "Pressure", "Work Time",
    "Stop Time", "Error", "Status", "Device Time", "On Time", "H.C.A.", "Time", "Date", "Mass",
    "Flow Temperature", "Ret. Temperature", "Fabrication No", "Enhanced", "Bus Address", "Aver. Duration",
    "Act. Duration", "Credits", "Debit", "Access Number", "Medium", "Manufacturer", "Param Identif",
    "Model Version", "Hardvare Version", "Firmware Version", "Software Version", "Costumer Location",
    "Costumer", "Access User Code", "Access Code Oper", "Access Code Sys Oper", "Access Code Devel",
    "Password", "Error Flag", "Error Mask", "Digital Output", "Digital Input", "BaudRate",
    "Response Delay Time", "Retry", "First Storage", "Last Storage", "Size Storage", "Storage Interval sec",
    "Storage Interval mth.", "Storage Interval year", "Duration Since", "Start Of Tariff", "Duation Of Tariff",
    "Period Of Tariff", "Period Of Tariff mth", "Period Of Tariff year", "Dimension less", "Volts", "Ampers",
    "Reset Counter", "Cumulation Counter", "Control Signal", "Day Of Week", "Week Number",
    "Time Of Day Change", "State Of Param Activ", "Special Information", "Duration SinsceLast",
    "Operating Time Batt", "Date and Time Batt Change", "Error Status", "Monthly Value", "Monthly Date",
    "EMBS_Custom", "Frequncy", "cosF", "Level", "Analog output", "Analog input", "Relative humidity", "",
};
// Adding or removing a quantity breaks the build until this count and the header's 86 are changed
// together.
static_assert(sizeof(kQuantities) / sizeof(kQuantities[0]) == 86);

// Indexed by the UnitIndex byte. Entries 0 and 64 are "no unit"; 12 and 13
// are both degrees Celsius.
const char* const kUnits[] = {
    "", "MWh", "GCal", "GJ", "J", "kW", "m3", "t", "m3/h", "t/h", "kPa", "MPa", "°C", "°C", "h", "min", "sec",
    "H.C.A", "bar", "days", "W", "J/h", "MW", "GJ/h", "kg", "m3/min", "m3/s", "kg/h", "Gallons", "Wh",
    "kg/cm2", "Hz", "VArh", "VAr", "V", "A", "GCal/h", "kWh", "GWh", "kJ", "MJ", "Cal", "kCal", "Mcal",
    "kVArh", "MVArh", "GVArh", "VAh", "kVAh", "MVAh", "GVAh", "GW", "kVAr", "MVAr", "GVAr", "VA", "kVA", "MVA",
    "GVA", "kV", "kA", "l", "l/h", "%", "",
};
// Likewise the header's 65 units; the indexes of later entries depend on every entry before them
// keeping its place.
static_assert(sizeof(kUnits) / sizeof(kUnits[0]) == 65);

}  // namespace

// Built once from the arrays during static initialization; the lookup functions below read only
// these lists.
const ValueList kQuantityNames = MakeValueList(kQuantities);
const ValueList kUnitNames = MakeValueList(kUnits);

// Takes a long long so that any byte or signed value from a device or file can be passed straight
// in.
const char* QuantityName(long long index) { return kQuantityNames.text(index); }
const char* UnitName(long long index) { return kUnitNames.text(index); }

}  // namespace tarn
