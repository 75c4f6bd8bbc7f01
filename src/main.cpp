/*
 * Process entry point that passes run_app's result on unchanged as exit status.
 */
#include "lib.hpp"

int main() { return brisel::run_app(); }
