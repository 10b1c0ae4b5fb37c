// The recording rules, for a central store that holds the whole fleet:
// sessions by action per host and across the fleet, the counters' rates
// per host, and each site's hosts for WhosonSiteSilent. Both routes' whoson_ series count; the counters come
// from the exporter alone.
{
  local c = self._config,
  local record(name, expr) = { record: name, expr: expr },

  prometheusRules+:: {
    groups+: [{
      name: 'whoson.rules',
      rules: [
        record('instance_action:whoson_sessions:sum',
               'sum by (%(hostLabels)s, action) (whoson_sessions)' % c),
        record('action:whoson_sessions:sum',
               'sum by (action) (whoson_sessions)'),
        record('instance:whoson_logins:rate%(rateWindow)s' % c,
               'sum by (%(hostLabels)s) (rate(whoson_logins_total[%(rateWindow)s]))' % c),
        record('instance_direction:whoson_transfers:rate%(rateWindow)s' % c,
               'sum by (%(hostLabels)s, direction) (rate(whoson_transfers_total[%(rateWindow)s]))' % c),
        record('instance_direction:whoson_transferred_bytes:rate%(rateWindow)s' % c,
               'sum by (%(hostLabels)s, direction) (rate(whoson_transferred_bytes_total[%(rateWindow)s]))' % c),
        record('site:whoson_hosts:count',
               'count by (%(siteLabel)s) (up{%(whosonSelector)s})' % c),
      ],
    }],
  },
}
