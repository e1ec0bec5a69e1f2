/// @file
/// The question-level library of pdev, all of it: include this one header.
#pragma once

#include "pdev/diff.h"
#include "pdev/errors.h"
#include "pdev/family.h"
#include "pdev/results.h"
