#pragma once
#include "pch_std.h"

#include <wx/wx.h>
