/// @file
/// Marks what libpdev_api.so exports; everything else in it is hidden.
#pragma once

/// Gives a declaration default visibility.
#define PDEV_API_EXPORT __attribute__((visibility("default")))
