#include "recorder.hpp"
