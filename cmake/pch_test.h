#pragma once
#include "pch_wx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
