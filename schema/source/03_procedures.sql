/*
  Source ERP database: settlement procedures.

  Both are computed from the settlements (R3_SETTLEMENT), the payments
  (R3_SETTLE_PAYMENT) and the links saying which settlement a payment settles
  by how much (R3_SETTLE_PAYMENT_LINKS). Cancelled payments settle nothing.
*/

SET TERM ^ ;

/* How far one settlement is settled. Always returns exactly one row, also
   for an unknown settlement (all amounts 0), so that it can stand in a
   singleton subquery.
     KWOTA_PLN         settled amount (sum of the links of live payments, >= 0)
     POZOSTALO_PLN     amount still open (the absolute amount of the settlement
                       minus KWOTA_PLN; negative when overpaid)
     DATA_ROZLICZENIA  date of the latest payment, NULL when none
     ROZLICZONY        1 when nothing is left open, else 0 */
CREATE PROCEDURE SP_ROZRACHUNEK_ROZLICZENIE_INFO (
  AID_ROZRACHUNKU INTEGER
)
RETURNS (
  KWOTA_PLN        NUMERIC(15,2),
  POZOSTALO_PLN    NUMERIC(15,2),
  DATA_ROZLICZENIA DATE,
  ROZLICZONY       SMALLINT
)
AS
DECLARE VARIABLE NALEZNOSC NUMERIC(15,2);
BEGIN
  NALEZNOSC = 0;
  SELECT ABS(S.AMOUNT_PLN)
    FROM R3_SETTLEMENT S
   WHERE S.ID = :AID_ROZRACHUNKU
    INTO :NALEZNOSC;

  SELECT COALESCE(SUM(L.AMOUNT_PLN), 0), MAX(P.OPERATION_DATE)
    FROM R3_SETTLE_PAYMENT_LINKS L
    JOIN R3_SETTLE_PAYMENT P ON P.ID = L.PAYMENT_ID
   WHERE L.SETTLEMENT_ID = :AID_ROZRACHUNKU
     AND P.CANCELLED = 0
    INTO :KWOTA_PLN, :DATA_ROZLICZENIA;

  POZOSTALO_PLN = COALESCE(NALEZNOSC, 0) - KWOTA_PLN;
  IF (POZOSTALO_PLN <= 0) THEN
    ROZLICZONY = 1;
  ELSE
    ROZLICZONY = 0;
  SUSPEND;
END^

/* Payments of a settlement, or the settlements of a payment.
     AID      settlement id (ATRYB 'S') or payment id (ATRYB 'P')
     ATRYB    'S': one row per payment that settles settlement AID;
              'P': one row per settlement that payment AID settles;
              any other value: no rows
     AOPCJE   bit 0 set: cancelled payments are listed too
   Each row is one link: ID is the payment id, SETTLEMENT_ID the settlement,
   AMOUNT_PLN the part of the payment applied to that settlement; the other
   columns are those of the payment. Rows come in payment date order. A compensation
   is one payment linked to each settlement it offsets, so it appears under
   each of them with the same ID. */
CREATE PROCEDURE SEL_SETTLE_PAYMENT (
  AID    INTEGER,
  ATRYB  CHAR(1),
  AOPCJE INTEGER
)
RETURNS (
  ID             INTEGER,
  SETTLEMENT_ID  INTEGER,
  DOC_NUMBER     VARCHAR(40),
  DESCRIPTION    VARCHAR(250),
  AMOUNT_PLN     NUMERIC(15,2),
  OPERATION_DATE DATE,
  ID_KOMPENSATY  INTEGER,
  CANCELLED      SMALLINT
)
AS
DECLARE VARIABLE Z_ANULOWANYMI SMALLINT;
BEGIN
  Z_ANULOWANYMI = BIN_AND(COALESCE(AOPCJE, 0), 1);

  IF (ATRYB = 'S') THEN
    FOR SELECT P.ID, L.SETTLEMENT_ID, P.DOC_NUMBER, P.DESCRIPTION, L.AMOUNT_PLN,
               P.OPERATION_DATE, P.ID_KOMPENSATY, P.CANCELLED
          FROM R3_SETTLE_PAYMENT_LINKS L
          JOIN R3_SETTLE_PAYMENT P ON P.ID = L.PAYMENT_ID
         WHERE L.SETTLEMENT_ID = :AID
           AND (P.CANCELLED = 0 OR :Z_ANULOWANYMI = 1)
         ORDER BY P.OPERATION_DATE, P.ID
          INTO :ID, :SETTLEMENT_ID, :DOC_NUMBER, :DESCRIPTION, :AMOUNT_PLN,
               :OPERATION_DATE, :ID_KOMPENSATY, :CANCELLED
    DO
      SUSPEND;
  ELSE IF (ATRYB = 'P') THEN
    FOR SELECT P.ID, L.SETTLEMENT_ID, P.DOC_NUMBER, P.DESCRIPTION, L.AMOUNT_PLN,
               P.OPERATION_DATE, P.ID_KOMPENSATY, P.CANCELLED
          FROM R3_SETTLE_PAYMENT P
          JOIN R3_SETTLE_PAYMENT_LINKS L ON L.PAYMENT_ID = P.ID
         WHERE P.ID = :AID
           AND (P.CANCELLED = 0 OR :Z_ANULOWANYMI = 1)
         ORDER BY L.SETTLEMENT_ID
          INTO :ID, :SETTLEMENT_ID, :DOC_NUMBER, :DESCRIPTION, :AMOUNT_PLN,
               :OPERATION_DATE, :ID_KOMPENSATY, :CANCELLED
    DO
      SUSPEND;
END^

SET TERM ; ^

COMMIT;
