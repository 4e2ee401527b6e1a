/*
 * Checks that QuantityName and UnitName return the table entry for an index inside their tables
 * and an empty string for any index past the end or below zero.
 */
#include "core/archives/names.h"

#include <gtest/gtest.h>

using namespace tarn;

namespace {

TEST(ArchiveNames, QuantityTable) {
  // The sizes are pinned, so every case at or past 86 must fall outside the table and read as
  // empty.
  ASSERT_EQ(kQuantityNames.size(), 86u);
  struct {
    long long index;
    const char* name;
  } cases[] = {{0, "Empty"},       {1, "Energy"},           {5, "Temperature"}, {32, "Hardvare Version"},
               {57, "Duation Of Tariff"}, {78, "EMBS_Custom"}, {84, "Relative humidity"}, {85, ""},
               {86, ""},          {255, ""},                {-1, ""}};
  for (const auto& c : cases) EXPECT_STREQ(QuantityName(c.index), c.name) << c.index;
}

TEST(ArchiveNames, UnitTable) {
  ASSERT_EQ(kUnitNames.size(), 65u);
  struct {
    long long index;
    const char* name;
  } cases[] = {{0, ""},     {1, "MWh"},  {12, "°C"}, {13, "°C"}, {29, "Wh"}, {37, "kWh"},
               {63, "%"},   {64, ""},    {65, ""},   {255, ""},  {-7, ""}};
  for (const auto& c : cases) EXPECT_STREQ(UnitName(c.index), c.name) << c.index;
}

}  // namespace
