/// @file
/// Marks what libpdev.so exports; everything else in it is hidden.
#pragma once

/// Gives a declaration default visibility, so that libpdev.so exports it.
#define PDEV_API __attribute__((visibility("default")))
