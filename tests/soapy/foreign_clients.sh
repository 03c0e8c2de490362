# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced first by the tests whose clients are other programs (SoapySDRUtil, SoapyRemote,
# gqrx): they cannot load a module built with AddressSanitizer, whose runtime must come
# first in a process. The sanitizer build tests the module through test_soapy_module.
if [ -n "${QUENDAL_SANITIZED_MODULE:-}" ]; then
    echo "the module is built with AddressSanitizer, which programs built without it" \
         "cannot load: skipped (test_soapy_module runs it under the sanitizers)" >&2
    exit 77
fi
