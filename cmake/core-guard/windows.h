#error "the portable core must not include Windows headers"
