KRV-Server running at 2027/01/04 15:35:22:
  Vacation: From/To: JA1VV@JA1XYZ.#13.JPN.AS
      VACATION.SV -> out\server.001
  Vacation: From/To: JA2VV@JA1XYZ.#13.JPN.AS
      VACATION.SV -> out\server.002
  Vacation: From/To: JA3VV@JA1XYZ.#13.JPN.AS
      VACATION.SV -> out\server.003
  From/To: JA1AB@JA1XYZ.#13.JPN.AS
    <<INVOICE>>
      INVOICE.SV -> out\server.004
    [H]
      HELP.SV -> out\server.005
    [I]
      INFO.SV -> out\server.006
  From/To: JA2AB@JA1XYZ.#13.JPN.AS
    <<INVOICE>>
      INVOICE.SV -> out\server.007
    [DA NEWS.TXT]
      FILE.SV -> hold\JA2AB.001
    [WC]
      LIST.SV -> out\server.008
  From/To: JA3AB@JA1XYZ.#13.JPN.AS
    <<INVOICE>>
      INVOICE.SV -> out\server.009
    [S 1]
    [WC]
      LIST.SV -> out\server.010
  From/To: JA0AB@JA1XYZ.#13.JPN.AS
    <<INVOICE>>
      INVOICE.SV -> out\server.011
    [H]
      HELP.SV -> out\server.012
    [I]
      INFO.SV -> out\server.013
