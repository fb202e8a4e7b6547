// A platform with a fresh copy of the driver loaded, whose AML layer the tests call directly.
#pragma once

#include <Host/Platform.h>
#include <Library/DriverServices.h>

#include <gtest/gtest.h>

class AmlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform.StartDriver();
    ASSERT_TRUE(Platform.DriverLoaded());
    DRIVER_SYMBOL(Platform, RecordServiceTables)(Platform.ImageHandle(), Platform.SystemTable());
  }

  host::Platform Platform;
};

#define DRIVER(Name) DRIVER_SYMBOL(Platform, Name)
