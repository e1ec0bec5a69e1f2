// Marks what libpdev_api.so exports; everything else in it is hidden.
#pragma once

#define PDEV_API_EXPORT __attribute__((visibility("default")))
